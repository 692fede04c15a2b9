#include "toolkit/async/serial_chain.h"

namespace qtk {
namespace detail {

void SerialChainCore::push(Job job) {
  pending_.push_back(std::move(job));
  if (!busy_) startNext();
}

void SerialChainCore::startNext() {
  if (pending_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  Job job = std::move(pending_.front());
  pending_.pop_front();
  std::weak_ptr<SerialChainCore> weak = weak_from_this();
  job([weak] {
    if (auto core = weak.lock()) core->finished();
  });
}

void SerialChainCore::finished() {
  if (pending_.empty()) {
    busy_ = false;
    return;
  }
  // The next job starts on a later turn: the finished job's waiters resume first, and a long
  // run of jobs that complete at once cannot grow the stack.
  std::weak_ptr<SerialChainCore> weak = weak_from_this();
  Scheduler::current().post([weak] {
    if (auto core = weak.lock()) core->startNext();
  });
}

}  // namespace detail

SerialChain::SerialChain() : core_(std::make_shared<detail::SerialChainCore>()) {}

SerialChain::~SerialChain() = default;

Future<void> SerialChain::idle() {
  return enqueue<void>([] { return Future<void>::ready(); });
}

}  // namespace qtk
