#pragma once

#include "ReportEngine.h"

namespace oc {

// The real report engine.
class ReportEngineImpl : public ReportEngine {
public:
    ReportEngineImpl();
    ~ReportEngineImpl() override;

    void SetDestination(qint32 destination) override;
    qint32 PrinterDestination() override { return 0; }
    qint32 ScreenDestination() override { return 1; }
    void setApplicationFolder(const QString& folder) override { m_folder = folder; }
    QString ApplicationFolder() override { return m_folder; }
    void PrepareReport(const QString& reportFile, const QStringList& parameters, const QString& selectionFormula,
                       const QString& connectionText, const QVariant& header1, const QVariant& header2,
                       const QVariant& header3, const QVariant& header4, const QVariant& header5,
                       const QString& extra1, const QString& extra2, const QString& extra3) override;
    void RunReport(qint32 mode) override;
    void SetExtraFormulas(const QStringList& assignments, qint32 count) override;

private:
    qint32 m_destination = 1;
    QString m_folder;
};

} // namespace oc
