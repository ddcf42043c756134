#include "velloran_client/records/operation_type.hpp"

namespace velloran_client::records {

const RecordSpec& record_spec(std::type_identity<OperationCapabilitiesDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&OperationCapabilitiesDto::requires_edge>("requires_edge"),
        field<&OperationCapabilitiesDto::supports_islands>("supports_islands"),
        field<&OperationCapabilitiesDto::supports_tabs>("supports_tabs"),
        field<&OperationCapabilitiesDto::supports_selector>("supports_selector"),
        field<&OperationCapabilitiesDto::compatible_machines>("compatible_machines"),
    };
    static constexpr RecordSpec kSpec{"OperationCapabilitiesDto", "struct OperationCapabilitiesDto",
                                      kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<PropertyDescriptorDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&PropertyDescriptorDto::name>("name"),
        field<&PropertyDescriptorDto::type>("type"),
        field<&PropertyDescriptorDto::units>("units"),
        field<&PropertyDescriptorDto::default_value>("default"),
        field<&PropertyDescriptorDto::nullable>("nullable"),
        field<&PropertyDescriptorDto::doc>("doc"),
        field<&PropertyDescriptorDto::values>("values"),
    };
    static constexpr RecordSpec kSpec{"PropertyDescriptorDto", "struct PropertyDescriptorDto",
                                      kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<OperationTypeDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&OperationTypeDto::type>("type"),
        field<&OperationTypeDto::display_name>("display_name"),
        field<&OperationTypeDto::capabilities>("capabilities"),
        field<&OperationTypeDto::required_properties>("required_properties"),
        field<&OperationTypeDto::optional_properties>("optional_properties"),
    };
    static constexpr RecordSpec kSpec{"OperationTypeDto", "struct OperationTypeDto", kFields};
    return kSpec;
}

ReadResult<std::vector<OperationTypeDto>> read_operation_types(std::string_view text) {
    return read_text<std::vector<OperationTypeDto>>(text);
}

bool read_operation_capabilities(TextReader& in, OperationCapabilitiesDto& out) {
    return read_from<OperationCapabilitiesDto>(in, out);
}

bool read_property_descriptors(TextReader& in, std::vector<PropertyDescriptorDto>& out) {
    return read_from<std::vector<PropertyDescriptorDto>>(in, out);
}

}  // namespace velloran_client::records
