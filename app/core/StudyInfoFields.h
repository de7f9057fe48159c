#pragma once
// The fields of the study-information window: group caption, label, edit name and
// the attribute each edit shows, and their texts taken from a data-set list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vistrel {

class TDicomDatasets;

struct TStudyInfoField {
    const char* GroupCaption;  // UTF-8
    const char* Label;         // UTF-8
    const char* EditName;
    uint16_t Group;
    uint16_t Element;
};

inline constexpr int StudyInfoFieldCount = 13;

inline constexpr std::array<TStudyInfoField, StudyInfoFieldCount> StudyInfoFields = {{
    {" Paciente ", "Nome:", "Edit1", 0x0010, 0x0010},
    {" Paciente ", "Data de nascimento:", "Edit2", 0x0010, 0x0030},
    {" Paciente ", "Idade:", "Edit3", 0x0010, 0x1010},
    {" Paciente ", "Sexo:", "Edit4", 0x0010, 0x0040},
    {" Estudo ", "Data:", "Edit5", 0x0008, 0x0020},
    {" Estudo ", "Hora:", "Edit6", 0x0008, 0x0030},
    {" Estudo ", "Descrição:", "Edit7", 0x0008, 0x1030},
    {" Estudo ", "Contraste:", "Edit8", 0x0018, 0x0010},
    {" Estudo ", "Equipamento:", "Edit9", 0x0008, 0x1090},
    {" Estudo ", "Descrição do diagnóstico:", "Edit10", 0x0008, 0x1080},
    {" Informações ", "Médico Solicitante:", "Edit13", 0x0008, 0x0090},
    {" Informações ", "Médico Executante:", "Edit15", 0x0008, 0x1050},
    {" Informações ", "Operador:", "Edit16", 0x0008, 0x1070},
}};

using TStudyInfoTexts = std::array<std::string, StudyInfoFieldCount>;

// GetString of each field's attribute in the first data set (8-bit file texts);
// nullopt when the list has no data set.
std::optional<TStudyInfoTexts> StudyInfoTexts(TDicomDatasets& datasets);

} // namespace vistrel
