#pragma once

#include "Currency.h"
#include "ServiceError.h"
#include "UserMessages.h"

#include <QString>
#include <QVariant>

class QObject;

namespace oc {

// Text, number and date helpers of the suite, and its way of reporting an error to the user.
class Utilities {
public:
    virtual ~Utilities() = default;

    // The number in the text, read in the user's regional format, rounded to four decimals;
    // 0 for a text that is not a number. Throws 6 (overflow) beyond the currency range.
    virtual Currency ToNumber(const QString& text) = 0;
    // The date as a constant of the report formula language: "Date(yyyy,mm,dd)". Throws 13
    // (type mismatch) for a text that is not a date.
    virtual QString FormulaDate(const QString& dateText) = 0;
    // The value as text; the empty text for a null.
    virtual QVariant ValueAsText(const QVariant& value) = 0;
    // The text without any occurrence of the second text.
    virtual QString RemoveText(const QString& text, const QVariant& toRemove) = 0;
    // Lets the user pick a date; writes its text (dd/mm/yyyy) into the argument.
    virtual void PickDate(QString& dateText) = 0;
    // Prepares a form for the suite (fonts, keys). Mode 0 is the only one the program uses.
    virtual void SetUpForm(QObject* form, const QVariant& mode) = 0;
    // Reports an error; answers 3 (abort), 4 (retry) or 5 (ignore).
    virtual short ReportError(const ServiceError& error, const QVariant& context) = 0;
    // The folder as a text to which a file name can be appended directly (ends in '/').
    virtual QString AsFolderPath(const QString& folder) = 0;
};

// The real implementation. Everything that needs a window goes through the UserMessages service, so
// the same code works in the window program and in the batch command.
class UtilitiesImpl : public Utilities {
public:
    // `messages` shows the error box of ReportError.
    explicit UtilitiesImpl(MessagesSource messages = {}) : m_messages(std::move(messages)) {}

    Currency ToNumber(const QString& text) override;
    QString FormulaDate(const QString& dateText) override;
    QVariant ValueAsText(const QVariant& value) override;
    QString RemoveText(const QString& text, const QVariant& toRemove) override;
    void PickDate(QString& dateText) override;
    void SetUpForm(QObject* form, const QVariant& mode) override;
    short ReportError(const ServiceError& error, const QVariant& context) override;
    QString AsFolderPath(const QString& folder) override;

private:
    MessagesSource m_messages;
};

} // namespace oc
