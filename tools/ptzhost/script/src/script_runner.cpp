/*
 * Plays a script's steps in order on the session. runStep hands driver calls and host-made frames
 * to runCall; only a wait step calls advance(), so calls between two waits share a tick. The way
 * out runs however the loop ended, even for an empty script.
 */
#include "script/script_runner.h"

#include "kovax.h"
#include "visca/catalogue.h"

namespace ptzhost {
namespace {

bool running(const HostSession &session) {
    return session.deviceError().empty() && !session.mustStop();
}

bool runStep(HostSession &session, const Step &step) {
    switch (step.kind) {
    case StepKind::move:
    case StepKind::execute:
    case StepKind::send:
    // The result is dropped: a call the driver refuses does not end the script, only running()
    // does.
    case StepKind::inquire: runCall(session, step); break;
    case StepKind::camera: session.select(step.camera); break; // checked against --cameras with the script
    case StepKind::wait: {
        const std::int64_t ticks = waitTicks(step, session.intervalMs());
        // Asked before each tick, so a stop request or a line error cuts a long wait short.
        for (std::int64_t i = 0; i < ticks && running(session); ++i) {
            session.advance();
        }
        break;
    }
    }
    return running(session);
}

} // namespace

std::int32_t runCall(HostSession &session, const Step &step) {
    switch (step.kind) {
    case StepKind::move: return session.move(step.pan, step.tilt, step.zoom, step.line, step.text);
    case StepKind::execute: return session.execute(step.code, step.value, step.line, step.text);
    case StepKind::send: session.sendRaw(step.bytes, step.line, step.text); break;
    case StepKind::inquire: {
        // The name was checked with the script: the row is there.
        const visca::Row *row = visca::findRow(step.inquiry);
        const auto message = row != nullptr ? visca::encode(*row, session.cameraAddress()) : std::nullopt;
        if (message) {
            session.sendRaw(message->view(), step.line, step.text);
        }
        break;
    }
    case StepKind::wait:
    case StepKind::camera: break;
    }
    // Host-made frames have no driver result, so they count as ok, even an inquiry that encoded to
    // nothing.
    return resultOk;
}

bool runScript(HostSession &session, const std::vector<Step> &steps, std::string &error) {
    for (const Step &step : steps) {
        if (!runStep(session, step)) {
            break;
        }
    }
    session.wrapUp(EndReason::scriptDone); // stop first, then what the driver still sends

    // Read after wrapUp(), so an error on the way out also makes the script fail.
    error = session.deviceError();
    return error.empty();
}

} // namespace ptzhost
