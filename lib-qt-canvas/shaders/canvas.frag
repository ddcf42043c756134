#version 440
// The canvas's fragment stages, chosen by define like the vertex stages.

layout(std140, binding = 0) uniform View {
    float zoom;
    float pan_x;
    float pan_y;
    float width;
    float height;
    float opacity;
    float show_marked;
    float sign_x;
    float sign_y;
    float pad0;
    float pad1;
    float pad2;
} view;

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

#if defined(COLOR_FS)
void main() {
    frag_color = v_color;
}
#elif defined(IMAGE_FS)
layout(binding = 1) uniform sampler2D image;
void main() {
    vec4 texel = texture(image, v_uv);
    frag_color = vec4(texel.rgb, texel.a * view.opacity);
}
#elif defined(GLYPH_FS)
// The atlas holds coverage in its one channel.
layout(binding = 1) uniform sampler2D image;
void main() {
    float coverage = texture(image, v_uv).r;
    frag_color = vec4(v_color.rgb, v_color.a * coverage);
}
#else
#error "no entry point defined"
#endif
