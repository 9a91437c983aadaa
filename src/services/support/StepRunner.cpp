/*
 * Runs a procedure's steps under one policy. step and test catch a ServiceError and pass it
 * through handle to the policy, then loop to run the body again on Retry. On GiveUp, handle throws
 * the private GiveUp marker, which unwinds through every nested step to run, and run returns
 * false.
 */
#include "StepRunner.h"

#include "UserMessages.h"
#include "Utilities.h"

namespace oc {

StepRunner::StepRunner(Policy policy) : m_policy(std::move(policy)) {}

// Only GiveUp is caught here, so a ServiceError thrown outside step or test, or by the policy
// itself, reaches run's caller.
bool StepRunner::run(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const GiveUp&) {
        return false;
    }
}

StepRunner::Outcome StepRunner::handle(const ServiceError& error) {
    // The policy runs outside any catch of ours: what it throws goes straight to the caller.
    const Outcome outcome = m_policy(error);
    if (outcome == Outcome::GiveUp)
        throw GiveUp{};
    return outcome;
}

bool StepRunner::step(const std::function<void()>& body) {
    for (;;) {
        // The error is copied out so that the policy runs after the catch block has closed. On
        // Retry the loop calls body again from its start.
        std::optional<ServiceError> failure;
        try {
            body();
            return true;
        } catch (const ServiceError& e) {
            failure = e;
        }
        if (handle(*failure) == Outcome::Continue)
            return false;
    }
}

bool StepRunner::test(const std::function<bool()>& condition) {
    for (;;) {
        std::optional<ServiceError> failure;
        try {
            return condition();
        } catch (const ServiceError& e) {
            failure = e;
        }
        // On Retry the whole condition is evaluated again, not just the part that failed.
        if (handle(*failure) == Outcome::Continue)
            return true;
    }
}

StepRunner::Policy StepRunner::skipInvalidArgument() {
    return [](const ServiceError& e) {
        return e.number() == ServiceError::InvalidArgument ? Outcome::Continue : Outcome::GiveUp;
    };
}

// The Utilities is captured by reference, so it must outlive every runner using this policy; the
// context is copied. Any answer other than 4 or 5, including 3, gives up.
StepRunner::Policy StepRunner::askUser(Utilities& utilities, const QString& context) {
    return [&utilities, context](const ServiceError& e) {
        const short answer = utilities.ReportError(e, context);
        if (answer == AnswerRetry)
            return Outcome::Retry;
        if (answer == AnswerIgnore)
            return Outcome::Continue;
        return Outcome::GiveUp;
    };
}

} // namespace oc
