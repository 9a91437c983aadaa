/*
 * Builds the shared fixture on disk in one pass: createSuiteDatabase writes an empty .rpt for each
 * name from fixtureReportNames, registers that file's path in TA_REPORTES, and hands the whole
 * statement list to createSqliteDatabase. FullRecordingEngine stores each PrepareReport call as a
 * Preparation and keeps extra formulas and their counts in parallel lists. Its onPrepare hook runs
 * before anything is stored.
 */
#pragma once

// What the form and request tests share: a small suite database in a temporary folder (company
// data with a quote and without a telephone, the six report names registered to files that exist,
// a few suppliers and articles) and a report engine that keeps every argument it receives.

#include "Services.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace octest {

// A function-local static, built on the first call and shared afterwards; its order sets the order
// of the report files and the TA_REPORTES rows.
inline const QStringList& fixtureReportNames() {
    static const QStringList names = {
        QStringLiteral("RP_OC"),
        QStringLiteral("RP_OC_Det"),
        QStringLiteral("RP_OC_DMR"),
        QStringLiteral("RP_OC_FCCore"),
        QStringLiteral("RP_OC_Cumplimiento"),
        QStringLiteral("RP_OC_Cumplimiento_Detallado"),
    };
    return names;
}

// Creates suite.db and one empty .rpt per report name in `folder`; returns the database path.
inline QString createSuiteDatabase(const QString& folder) {
    const QString path = folder + QStringLiteral("/suite.db");
    // The data includes a company name padded with blanks, a street and a supplier whose
    // apostrophes are doubled to escape them in SQL, and a supplier name containing %.
    QStringList statements = {
        QStringLiteral("BEGIN"),
        QStringLiteral("CREATE TABLE ta_configuracion (CLAVE TEXT, VALOR TEXT)"),
        QStringLiteral("INSERT INTO ta_configuracion VALUES ('NOMBRE', '  Ferretería Ñandú S.A. ')"),
        QStringLiteral("INSERT INTO ta_configuracion VALUES ('Localidad', 'Bahía Blanca')"),
        QStringLiteral("INSERT INTO ta_configuracion VALUES ('Calle', 'Av. O''Higgins')"),
        QStringLiteral("INSERT INTO ta_configuracion VALUES ('NUMERO', '1450')"),
        QStringLiteral("INSERT INTO ta_configuracion VALUES ('Cpostal', '8000')"),
        QStringLiteral("CREATE TABLE TA_REPORTES (NOMBRE TEXT, Archivo TEXT, DESCRIPCION TEXT)"),
        QStringLiteral("CREATE TABLE TA_CPTE (Codigo TEXT PRIMARY KEY, DESCRIPCION TEXT, SISTEMA TEXT)"),
        QStringLiteral("CREATE VIEW V_TA_CPTE AS SELECT Codigo, DESCRIPCION, SISTEMA FROM TA_CPTE"),
        QStringLiteral("CREATE TABLE MA_PROVEEDORES (CODIGO TEXT PRIMARY KEY, RAZON_SOCIAL TEXT, CUIT TEXT)"),
        QStringLiteral("INSERT INTO MA_PROVEEDORES VALUES ('P001', 'Aceros del Sur', '30-1'), "
                       "('P002', 'Bulonera Ñandú', '30-2'), ('P003', 'O''Brien Hnos.', '30-3'), "
                       "('P004', 'Cien % Pinturas', '30-4')"),
        QStringLiteral("CREATE VIEW VT_PROVEEDORES AS SELECT CODIGO, RAZON_SOCIAL, CUIT FROM MA_PROVEEDORES"),
        QStringLiteral("CREATE TABLE MA_ARTICULOS (IDARTICULO TEXT PRIMARY KEY, DESCRIPCION TEXT)"),
        QStringLiteral("INSERT INTO MA_ARTICULOS VALUES ('A0001', 'Tornillo'), ('A0002', 'Tuerca')"),
        QStringLiteral("CREATE VIEW V_MA_ARTICULOS AS SELECT IDARTICULO, DESCRIPCION FROM MA_ARTICULOS"),
    };
    for (const QString& name : fixtureReportNames()) {
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".rpt");
        QFile f(file);
        // qFatal stops the whole test process when a report file cannot be created.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        // Each name is paired with the full path of the file just created and an empty
        // description.
        statements << QStringLiteral("INSERT INTO TA_REPORTES VALUES ('%1', '%2', '')").arg(name, file);
    }
    // COMMIT closes the BEGIN at the top, so it has to come after the loop's inserts; all rows
    // then go in as one transaction.
    statements << QStringLiteral("COMMIT");
    createSqliteDatabase(path, statements);
    return path;
}

// A report engine that keeps every call and every argument.
class FullRecordingEngine : public oc::ReportEngine {
public:
    struct Preparation {
        QString file;
        QStringList parameters;
        QString formula;
        QString connection;
        QVariantList headers;
        QStringList extras;
    };

    QStringList log;
    QList<QStringList> extraFormulas;
    QList<qint32> extraCounts;
    QList<Preparation> preparations;
    QString folder;
    std::function<void()> onPrepare; // may throw, to act as a failing engine

    void SetDestination(qint32 d) override { log << QStringLiteral("SetDestination(%1)").arg(d); }
    qint32 PrinterDestination() override {
        log << QStringLiteral("PrinterDestination");
        // The values 70 and 71 let RunReport entries show which destination a caller chose.
        return 70;
    }
    qint32 ScreenDestination() override {
        log << QStringLiteral("ScreenDestination");
        return 71;
    }
    // Unlike the other calls, setting the folder is not logged.
    void setApplicationFolder(const QString& f) override { folder = f; }
    QString ApplicationFolder() override { return folder; }
    void PrepareReport(const QString& file, const QStringList& parameters, const QString& formula,
                       const QString& connection, const QVariant& h1, const QVariant& h2, const QVariant& h3,
                       const QVariant& h4, const QVariant& h5, const QString& e1, const QString& e2,
                       const QString& e3) override {
        // The call is logged before onPrepare runs, so a throwing onPrepare leaves a PrepareReport
        // entry in the log but no Preparation; preparations then counts only the calls that got
        // through.
        log << QStringLiteral("PrepareReport");
        if (onPrepare)
            onPrepare();
        // The five header variants go into headers and the three trailing strings into extras, in
        // argument order.
        preparations.append({file, parameters, formula, connection, {h1, h2, h3, h4, h5}, {e1, e2, e3}});
    }
    void RunReport(qint32 mode) override { log << QStringLiteral("RunReport(%1)").arg(mode); }
    // extraFormulas and extraCounts grow together, so index i of each belongs to the i-th call.
    void SetExtraFormulas(const QStringList& assignments, qint32 count) override {
        log << QStringLiteral("SetExtraFormulas");
        extraFormulas << assignments;
        extraCounts << count;
    }
    void WriteReport(const QString& path) override { log << QStringLiteral("WriteReport(%1)").arg(path); }
};

} // namespace octest
