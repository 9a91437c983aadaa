// escribir-consultas ARCHIVO: writes the lookup catalogue (consultas.cvn) the program writes at its
// first start, for a program folder its users cannot write.
#include "LookupService.h"
#include "ServiceError.h"
#include "Services.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("Uso: escribir-consultas ARCHIVO\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    // The catalogue's records are added after the last one in the file: start from none.
    if (QFile::exists(path) && !QFile::remove(path)) {
        std::fprintf(stderr, "escribir-consultas: no se puede reemplazar %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    oc::Services::lookupService().setCatalogueFile(path);
    try {
        oc::WriteLookupCatalogue();
    } catch (const oc::ServiceError& e) {
        std::fprintf(stderr, "escribir-consultas: %s\n", qPrintable(e.description()));
        status = 1;
    }
    oc::Services::reset();
    return status;
}
