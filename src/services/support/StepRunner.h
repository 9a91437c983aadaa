#pragma once

#include "ServiceError.h"

#include <functional>
#include <optional>

namespace oc {

class Utilities;

// Runs the numbered steps of a procedure under one failure policy instead of nesting try blocks in
// every procedure. A step that fails is handed to the policy, which says whether to repeat it, go
// on with the next step, or give up on the whole procedure.
//
//     StepRunner r(StepRunner::skipInvalidArgument());
//     const bool completed = r.run([&] {
//         r.step([&] { ... });                       // a plain step
//         if (r.test([&] { return cond(); })) { ... } // a test: a failure that is passed over
//     });                                            // enters the branch the test guards
class StepRunner {
public:
    enum class Outcome { Retry, Continue, GiveUp };
    using Policy = std::function<Outcome(const ServiceError&)>;

    explicit StepRunner(Policy policy);

    // Runs the procedure body. Returns false when the policy gave up part way.
    bool run(const std::function<void()>& body);

    // Runs one step. Returns true when it completed, false when it failed and was passed over.
    bool step(const std::function<void()>& body);

    // Evaluates the condition of a test. A failure that the policy passes over counts as the
    // condition holding, so execution goes on inside the guarded branch.
    bool test(const std::function<bool()>& condition);

    // Number 5 (invalid argument) is passed over; any other number ends the procedure quietly.
    static Policy skipInvalidArgument();
    // Asks Utilities.ReportError with the given context: 4 repeats the step, 5 goes on, else give up.
    // An error raised by ReportError itself passes to the caller.
    static Policy askUser(Utilities& utilities, const QString& context);

private:
    struct GiveUp {};
    Outcome handle(const ServiceError& error);

    Policy m_policy;
};

} // namespace oc
