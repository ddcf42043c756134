#version 440
// The canvas's vertex stages: one source, each entry point chosen by its
// define at bake time. Screen positions are logical pixels with y down; world
// positions are millimetres with y up.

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

// The names match the fragment stage's: older GLSL pairs stages by name.
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

vec4 clip(vec2 p) {
    return vec4(p.x / view.width * 2.0 - 1.0, 1.0 - p.y / view.height * 2.0, 0.0, 1.0);
}

vec2 screen(vec2 w) {
    return vec2(view.pan_x + w.x * view.sign_x * view.zoom, view.pan_y - w.y * view.sign_y * view.zoom);
}

#if defined(OVERLAY_VS)
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
void main() {
    gl_Position = clip(position);
    v_color = color;
    v_uv = vec2(0.0);
}
#elif defined(LINE_VS)
layout(location = 0) in vec2 a;
layout(location = 1) in vec2 b;
layout(location = 2) in vec4 color;
layout(location = 3) in float width;
// Two triangles per piece: 0, 1, 2 and 3, 4, 5.
const float along[6] = float[6](0.0, 1.0, 1.0, 0.0, 1.0, 0.0);
const float side[6] = float[6](1.0, 1.0, -1.0, 1.0, -1.0, -1.0);
void main() {
    vec2 p0 = screen(a);
    vec2 p1 = screen(b);
    vec2 d = p1 - p0;
    float span = length(d);
    vec2 u = span > 0.0 ? d / span : vec2(1.0, 0.0);
    vec2 n = vec2(-u.y, u.x);
    v_uv = vec2(0.0);
    v_color = color;
    if (width < 0.0 && view.show_marked < 0.5) {
        // Outside the clip volume: the marked piece is not drawn.
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    float half_width = abs(width) * 0.5;
    int i = gl_VertexIndex;
    vec2 base = mix(p0 - u * half_width, p1 + u * half_width, along[i]);
    gl_Position = clip(base + n * half_width * side[i]);
}
#elif defined(FILL_VS)
layout(location = 0) in vec2 world;
layout(location = 1) in vec4 color;
void main() {
    gl_Position = clip(screen(world));
    v_color = color;
    v_uv = vec2(0.0);
}
#elif defined(IMAGE_VS)
layout(location = 0) in vec2 world;
layout(location = 1) in vec2 uv;
void main() {
    gl_Position = clip(screen(world));
    v_color = vec4(1.0);
    v_uv = uv;
}
#elif defined(GLYPH_VS)
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
void main() {
    gl_Position = clip(position);
    v_color = color;
    v_uv = uv;
}
#else
#error "no entry point defined"
#endif
