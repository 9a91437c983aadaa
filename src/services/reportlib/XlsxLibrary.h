#pragma once

#include <xlsxwriter.h>

namespace oc::report {

// The spreadsheet library, loaded the first time a report goes to Excel. Linked into the program it
// would be loaded, with the compression and cryptography libraries it needs, at every start: about
// a tenth of the time the window takes to appear, for one of the three destinations.
struct Xlsx {
// clang-format off
#define OC_XLSX_FUNCTIONS(X) \
    X(workbook_new_opt) \
    X(workbook_close) \
    X(workbook_add_worksheet) \
    X(workbook_add_format) \
    X(format_set_bold) \
    X(format_set_bg_color) \
    X(format_set_bottom) \
    X(format_set_num_format) \
    X(format_set_align) \
    X(worksheet_set_column) \
    X(worksheet_write_string) \
    X(worksheet_freeze_panes) \
    X(worksheet_write_number) \
    X(worksheet_write_blank) \
    X(worksheet_write_datetime) \
    X(worksheet_autofilter) \
    X(lxw_strerror) \
    /* the report's shape: header, group rows, subtotal formulas, outline */ \
    X(format_set_font_size) \
    X(format_set_font_color) \
    X(format_set_top) \
    X(worksheet_write_formula_num) \
    X(worksheet_write_formula_str) \
    X(worksheet_set_row_opt) \
    X(worksheet_outline_settings)
// clang-format on
#define OC_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    OC_XLSX_FUNCTIONS(OC_XLSX_MEMBER)
#undef OC_XLSX_MEMBER
    bool loaded = false;
};

// The library, loaded on first use. Throws ServiceError (in Spanish) when it is missing or is not the
// version the program was built against.
const Xlsx& xlsx();

} // namespace oc::report
