#include "XlsxLibrary.h"

#include "ReportErrors.h"

#include <dlfcn.h>

namespace oc::report {

// The library of the version the program was built against (same major version: same calls).
const Xlsx& xlsx() {
    static const Xlsx api = [] {
        Xlsx x;
        void* library = dlopen("libxlsxwriter.so." LXW_SOVERSION, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return x;
        bool all = true;
#define OC_XLSX_RESOLVE(name)                                                                                \
    x.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                     \
    all = all && x.name;
        OC_XLSX_FUNCTIONS(OC_XLSX_RESOLVE)
#undef OC_XLSX_RESOLVE
        x.loaded = all; // the library stays loaded for the rest of the run
        return x;
    }();
    if (!api.loaded)
        throw ServiceError(ServiceError::PathFileAccess,
                           QStringLiteral("No se puede escribir el archivo de Excel: falta la biblioteca "
                                          "libxlsxwriter.so.%1 o no es la versión esperada.")
                               .arg(QLatin1String(LXW_SOVERSION)),
                           errorSource());
    return api;
}

} // namespace oc::report
