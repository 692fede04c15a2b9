// Which schedulers a worker job will still post its result to. A job started by runOnWorker holds
// the scheduler current at its start until it has posted; a scheduler that goes away (a test's
// virtual one, typically while a job nobody waits for still runs) first waits for its holds, so
// no post reaches a destroyed scheduler.
#pragma once

namespace qtk {

class Scheduler;

namespace detail {

// Any thread. Release is the job's last use of the scheduler.
void holdForWorker(const Scheduler* scheduler);
void releaseFromWorker(const Scheduler* scheduler);
// Blocks until no job holds `scheduler`. Called by a scheduler's destructor.
void waitForWorkers(const Scheduler* scheduler);

}  // namespace detail
}  // namespace qtk
