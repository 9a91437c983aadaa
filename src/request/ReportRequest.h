#pragma once

#include "SelectionFormula.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace oc {

class ReportEngine;

// One member of the report-type option array as the form shows it.
struct ReportOptionState {
    bool selected = false;
    QString tag;
};

// One member of the range field array (txtfields): the field name it is bound to and its text.
struct RangeFieldText {
    QString fieldName;
    QString text;
};

// What the report form's controls hold when a report is asked for. Plain values, nothing that needs
// a window: the batch command fills it from its arguments, the form from its widgets.
struct ReportFormInputs {
    QList<ReportOptionState> options; // by OptTipo index
    // The range fields. The assembly finds each by its field name, never by position.
    QList<RangeFieldText> txtfields;
    int ChkAgrupaProveedor = 1; // check box values: 0 unchecked, 1 checked, 2 greyed
    int ChkResaltaGarantias = 1;
    int ChkCumplimientoDetallado = 0;
    QString TableAlias;
};

// Everything one request hands to the report engine, kept so it can be shown or checked.
struct ReportRequest {
    QString reportName; // the name handed to the report file resolution
    QList<FilterCriterion> criteria;
    QStringList optionFormulas; // as handed to SetExtraFormulas
    QString formula;            // the selection formula handed to PrepareReport
    QString rejection;          // the builder's message when the ranges were refused
    QStringList headerFormulas; // the five company header assignments, in order
    QString reportFile;         // the path the report file resolution returned
    QString connectionText;     // the connection text handed to PrepareReport (with its password)
    bool rejected() const;
};

// The request the form's state asks for, computed from the inputs alone: the report name from the
// selected option, the date, supplier, article and order type criteria (rebuilt into `FilterCriteria`), the
// option formulas and the selection formula, or the builder's message when the ranges are refused
// (then the report name stays empty). The company header, the report file and the connection text
// are left to GenerateReport. Throws ServiceError (InvalidArgument) when a field is missing.
ReportRequest assembleReportRequest(const ReportFormInputs& inputs, QList<FilterCriterion>& FilterCriteria);

// Turns the form's state into one report request and hands it to the engine: the assembly above,
// then the company header read from the configuration and the report file, then PrepareReport and
// RunReport. Refused ranges are shown to the user ("Aviso al operador!!!") and
// end the request. With no engine the request is only assembled: no engine call is made. With an
// output path the prepared report is written to that file (WriteReport) instead of RunReport; with
// `onSupplierFile` as well, the output path is a folder that gets one PDF per supplier
// (WriteReportPerSupplier), each file told to `onSupplierFile` as it is written.
// Failures of the services (ServiceError) pass to the caller at the failing step.
ReportRequest GenerateReport(const ReportFormInputs& inputs, QList<FilterCriterion>& FilterCriteria,
                             ReportEngine* engine, const QString& outputPath = QString(),
                             const std::function<void(const QString& path)>& onSupplierFile = {});

// The request as the batch command explains it: "reporte: ", "archivo: ", "formula: ", one
// "opcion: " per option formula, one "encabezado: " per header formula, "conexion: " with the
// password masked.
QStringList explainReportRequest(const ReportRequest& request);

} // namespace oc
