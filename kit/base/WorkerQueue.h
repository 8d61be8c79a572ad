#pragma once
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// One worker thread that does queued jobs in the order they came, outside the lock, and
// the results they made, kept until the thread that asks collects them. The worker starts
// with the first job; stopped or destroyed, it does what is still queued, then ends.
template <typename Job, typename Result>
class WorkerQueue {
public:
  // Does one job on the worker thread, adding what it made to results.
  using Work = std::function<void(Job& job, std::vector<Result>& results)>;
  // Runs on the worker thread under the lock, once a job's results are kept: what its owner
  // keeps of the job (a buffer for reuse, a file to try again).
  using AfterJob = std::function<void(Job& job)>;
  // Runs on the worker thread before its first job.
  using OnStart = std::function<void()>;

  explicit WorkerQueue(Work work, AfterJob afterJob = nullptr, OnStart onStart = nullptr)
      : work(std::move(work)), afterJob(std::move(afterJob)), onStart(std::move(onStart)) {}
  ~WorkerQueue() { stop(); }
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Lets the worker do what is queued, then ends it; nothing may be queued afterwards.
  // Safe twice.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
  }

  // Queues job behind the others.
  void push(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!worker.joinable()) worker = std::thread([this] { run(); });
      queue.push_back(std::move(job));
    }
    wake.notify_one();
  }
  // Keeps a result that no job made, for the next takeFinished().
  void addResult(Result result) {
    std::lock_guard<std::mutex> lock(mutex);
    finished.push_back(std::move(result));
  }
  // The results kept since the last call, oldest first.
  std::vector<Result> takeFinished() {
    std::vector<Result> done;
    std::lock_guard<std::mutex> lock(mutex);
    done.swap(finished);
    return done;
  }
  // Blocks until the queue is empty and no job is being done.
  void waitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return queue.empty() && !working; });
  }
  // True while a job is queued or being done.
  bool busy() {
    std::lock_guard<std::mutex> lock(mutex);
    return !queue.empty() || working;
  }
  // Takes the queued jobs for which drop(job) is true out of the queue.
  template <typename Predicate>
  void removeQueued(Predicate drop) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.erase(std::remove_if(queue.begin(), queue.end(), drop), queue.end());
    if (queue.empty() && !working) idle.notify_all();
  }
  // Calls f() under the lock the after-job step holds, for what the two share; returns its result.
  template <typename F>
  auto locked(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }

private:
  void run() {
    if (onStart) onStart();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (queue.empty()) return;  // stopping, and nothing left to do
      Job job = std::move(queue.front());
      queue.pop_front();
      working = true;
      lock.unlock();
      std::vector<Result> results;
      work(job, results);
      lock.lock();
      for (Result& result : results) finished.push_back(std::move(result));
      if (afterJob) afterJob(job);
      working = false;
      if (queue.empty()) idle.notify_all();
    }
  }

  Work work;
  AfterJob afterJob;
  OnStart onStart;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> queue;
  std::vector<Result> finished;
  bool working = false;
  bool stopping = false;
  std::thread worker;
};
