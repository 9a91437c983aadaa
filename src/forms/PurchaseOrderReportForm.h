#pragma once

#include "ReportRequest.h"
#include "SelectionFormula.h"

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace oc {

class RangeField;

// The program's window: the report type, the date, supplier and article ranges, two options and the
// toolbar. Positions come from the suite's form in twips (15 to a pixel at 96 dpi), scaled with the
// screen's logical dpi. The toolbar "PravikBar1" is reached only by name.
class PurchaseOrderReportForm : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseOrderReportForm(QWidget* parent = nullptr);

    // The load event: the session start-up, the suite's form set-up, the appearance, the toolbar's
    // lookup switched off and the table alias. When the session cannot open the program ends inside.
    void load();

    // Event handlers, one per control array, with the member's index.
    void onFieldGotFocus(int index);
    void onFieldKeyDown(int index, short& keyCode, int shift);
    void onFieldKeyPress(int index, short& charCode);
    void onFieldMouseDown(int index, int button, int shift, double x, double y);
    void onOptionClick(int index);
    // The toolbar's ButtonClick: "PANTALLA", "IMPRESORA", "CERRAR", "CONSULTAR" in any letter case.
    // Failures pass to the caller; from the toolbar they are shown to the user.
    void onToolbarButtonClick(const QString& key);
    // Hides the window and ends the program; nothing refuses or interrupts it.
    void unload(qint16& cancel);

    // The controls.
    QLineEdit* txtfields(int index) const { return m_txtfields.value(index); }
    QRadioButton* OptTipo(int index) const { return m_optTipo.value(index); }
    QLabel* Label1(int index) const { return m_label1.value(index); }
    QCheckBox* ChkAgrupaProveedor() const { return m_chkAgrupaProveedor; }
    QCheckBox* ChkResaltaGarantias() const { return m_chkResaltaGarantias; }
    QCheckBox* ChkCumplimientoDetallado() const { return m_chkCumplimientoDetallado; }
    QWidget* PravikBar1() const { return m_toolbar; }

    // Form-level state.
    QList<FilterCriterion> FilterCriteria;
    QString TableAlias;
    qint16 CurrentFieldIndex = 0;
    QString PickedDate;

    // The request the last report command assembled (empty before the first).
    const ReportRequest& lastRequest() const { return m_lastRequest; }

    // Twips as pixels on this form's screen.
    int pixels(int twips) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void toolbarButtonClicked(const QString& key);

private:
    void GenerateReport();
    void OpenLookup();
    ReportFormInputs currentInputs() const;
    // Runs an event handler; a failure is shown to the user and the form stays usable.
    void guarded(const std::function<void()>& handler);
    // The controls, created in the stored order of the suite's form (it is also their drawing order).
    void createToolbarAndCheckBoxes();
    void createReportTypeFrame();
    void createRangeFrames();
    void place(QWidget* widget, int left, int top, int width, int height, int tabIndex);
    void setUpTabOrder();
    void keepCheckedOptionAsTabStop();
    void wrapOptionCaptions();

    double m_scale = 1;
    QWidget* m_toolbar = nullptr;
    QList<QLineEdit*> m_txtfields;
    QList<QRadioButton*> m_optTipo;
    QList<QLabel*> m_label1;
    QCheckBox* m_chkAgrupaProveedor = nullptr;
    QCheckBox* m_chkResaltaGarantias = nullptr;
    QCheckBox* m_chkCumplimientoDetallado = nullptr;
    ReportRequest m_lastRequest;
};

} // namespace oc
