#pragma once

#include "ServiceError.h"

#include <QString>

#include <functional>

namespace oc {

// The answers of the suite's error box, as its callers compare them.
inline constexpr short AnswerAbort = 3;
inline constexpr short AnswerRetry = 4;
inline constexpr short AnswerIgnore = 5;

// How the lower layers talk to the user. The window program installs message boxes; the batch
// command and tests keep the console implementation, which writes one line to standard error.
class UserMessages {
public:
    enum class Icon { Critical, Warning, Information };
    virtual ~UserMessages() = default;
    // A modal box with one OK button.
    virtual void showMessage(const QString& title, const QString& text, Icon icon) = 0;
    // The error box with Abortar / Reintentar / Omitir; answers 3 / 4 / 5.
    virtual short askAboutError(const ServiceError& error, const QString& context) = 0;
    // True when there is a window system to show things on.
    virtual bool interactive() const = 0;
};

class ConsoleMessages : public UserMessages {
public:
    void showMessage(const QString& title, const QString& text, Icon icon) override;
    // Writes the error as one line and answers 3 (abort): nobody is there to retry.
    short askAboutError(const ServiceError& error, const QString& context) override;
    bool interactive() const override { return false; }
};

// Where an object of a lower layer finds the message service: asked at each use, so a service put
// in place later (tests do) is the one that speaks. Empty: the console.
using MessagesSource = std::function<UserMessages&()>;
UserMessages& messagesFrom(const MessagesSource& source);

} // namespace oc
