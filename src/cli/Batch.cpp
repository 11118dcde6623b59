/*
 * Converts many files at once and reports on them. BatchJobs names each input's output in one
 * folder; RunBatch first refuses every job whose output is already an earlier job's output or is
 * an input file of the run, counting each refusal as a failure. It then runs the rest on worker
 * threads that take job indices from one shared counter, under one memory budget. TBatchReport
 * keeps the counts and, under its mutex, writes failure messages and the progress line, which a
 * ticker thread redraws every half second.
 */
#include "cli/Batch.h"

#include "platform/MemoryBudget.h"
#include "platform/SizeLimits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>

namespace mottel {

namespace {

// Shared by the workers: the error stream, the progress line and the counts.
class TBatchReport {
public:
    // start_ is taken here, so the elapsed time also covers the refusal checks that come before
    // any conversion.
    TBatchReport(std::size_t total, bool showProgress, std::FILE* errors)
        : total_(total), showProgress_(showProgress), errors_(errors), start_(std::chrono::steady_clock::now())
    {}

    void started(const std::string& input)
    {
        std::lock_guard lock(mutex_);
        current_ = input;
        drawProgress();
    }

    void finished()
    {
        std::lock_guard lock(mutex_);
        ++done_;
        drawProgress();
    }

    // A failure counts as done, so refused jobs move the [done/total] count as well. The progress
    // line is erased first so the message starts at the line's beginning, then redrawn below it.
    void failed(const std::string& input, const std::string& reason)
    {
        std::lock_guard lock(mutex_);
        ++done_;
        ++failed_;
        clearProgress();
        std::fprintf(errors_, "%s: %s\n", input.c_str(), reason.c_str());
        drawProgress();
    }

    // Redraws the line now and then so the elapsed time moves during a long file.
    void tick()
    {
        std::lock_guard lock(mutex_);
        drawProgress();
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        clearProgress();
    }

    // Read without the lock: RunBatch calls it only after every worker and the ticker have been
    // joined.
    int failedCount() const { return failed_; }

private:
    void drawProgress()
    {
        if (!showProgress_)
            return;
        // Shown as minutes:seconds, e.g. 75 seconds gives "1:15".
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
        const std::string name = std::filesystem::path(current_).filename().string();
        // "\r\033[K" is the ANSI return to the line's start and erase to its end, so each draw
        // replaces the last on one terminal line.
        std::fprintf(errors_, "\r\033[K[%zu/%zu] %lld:%02lld %s", done_, total_, static_cast<long long>(seconds / 60),
                     static_cast<long long>(seconds % 60), name.c_str());
        std::fflush(errors_);
    }

    void clearProgress()
    {
        if (showProgress_) {
            std::fputs("\r\033[K", errors_);
            std::fflush(errors_);
        }
    }

    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    int failed_ = 0;
    bool showProgress_;
    std::FILE* errors_;
    std::string current_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

std::vector<TConvertJob> BatchJobs(const std::vector<std::string>& inputs, const std::string& outputDir,
                                   TOutputType type)
{
    const char* extension = type == TOutputType::Png ? ".png" : ".bmp";
    std::vector<TConvertJob> jobs;
    for (const std::string& input : inputs) {
        // E.g. "photos/cat.jpg" with outputDir "out" and PNG gives "out/cat.png"; inputs from two
        // folders with one base name get the same output, which RunBatch then refuses.
        const std::filesystem::path name = std::filesystem::path(input).filename().replace_extension(extension);
        jobs.push_back({input, (std::filesystem::path(outputDir) / name).string(), type});
    }
    return jobs;
}

int RunBatch(const std::vector<TConvertJob>& jobs, const TConversionSettings& settings, bool indexed, int threads,
             bool showProgress, std::FILE* errors, int pngLevel)
{
    TBatchReport report(jobs.size(), showProgress, errors);

    // Two inputs with the same base name would write one output; the later one is refused
    // rather than silently replacing the earlier one's result.
    std::map<std::string, std::string> firstWriter;
    std::vector<bool> refused(jobs.size(), false);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // lexically_normal makes "out/./cat.png" and "out/cat.png" one key; links are not followed
        // here, which the file comparison below covers.
        const std::string key = std::filesystem::path(jobs[i].Output).lexically_normal().string();
        // On a duplicate, found points at the first job's entry, whose input is named in the
        // message.
        const auto [found, inserted] = firstWriter.emplace(key, jobs[i].Input);
        if (!inserted) {
            refused[i] = true;
            report.failed(jobs[i].Input, jobs[i].Output + " is already the output of " + found->second);
        }
    }

    // An output that is an input of the run would destroy a picture still to be read, or the
    // original itself: refused before anything is written. Names can differ for one file
    // (links, "./"), so the file itself is compared.
    std::map<std::pair<dev_t, ino_t>, std::string> inputFiles;
    // An input that cannot be stat'ed is left out of the map, so no output is compared with it.
    for (const TConvertJob& job : jobs)
        if (struct stat status{}; ::stat(job.Input.c_str(), &status) == 0)
            inputFiles.emplace(std::pair(status.st_dev, status.st_ino), job.Input);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        struct stat status {};
        // An output that does not exist yet cannot be an input; a job already refused is not
        // reported twice.
        if (refused[i] || ::stat(jobs[i].Output.c_str(), &status) != 0)
            continue;
        const auto input = inputFiles.find(std::pair(status.st_dev, status.st_ino));
        // MayReplaceInput allows only the job's own input as its output; another input of the run
        // is still refused.
        if (input == inputFiles.end() || (jobs[i].MayReplaceInput && input->second == jobs[i].Input))
            continue;
        refused[i] = true;
        const std::string which = input->second == jobs[i].Input ? "this input itself" : "the input " + input->second;
        report.failed(jobs[i].Input, jobs[i].Output + " is " + which + " and is not overwritten");
    }

    TMemoryBudget budget(SharedRasterBytes);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each fetch-and-increment hands one index to exactly one worker; a worker stops at the
        // first index past the end.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            if (refused[i])
                continue;
            report.started(jobs[i].Input);
            try {
                // A file that gives way to older ones frees its memory and starts again; its
                // place in the queue (its age) goes with it.
                for (bool done = false; !done;) {
                    try {
                        // A new scope each attempt: on GiveWay it is destroyed and the same index
                        // i asks again.
                        const TMemoryBudget::Scope scope(budget, i);
                        ConvertFile(jobs[i].Input, jobs[i].Output, jobs[i].Type, settings, indexed, pngLevel);
                        done = true;
                    } catch (const TMemoryBudget::GiveWay&) {}
                }
                report.finished();
            } catch (const std::bad_alloc&) {
                report.failed(jobs[i].Input, "not enough memory");
            } catch (const std::exception& error) {
                report.failed(jobs[i].Input, error.what());
            }
        }
    };

    std::mutex tickMutex;
    std::condition_variable tickStop;
    bool stopping = false;
    std::thread ticker;
    if (showProgress)
        ticker = std::thread([&] {
            std::unique_lock lock(tickMutex);
            // wait_for returns false on each 500 ms timeout while stopping is false, which draws a
            // tick, and true as soon as stopping is set.
            while (!tickStop.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopping; }))
                report.tick();
        });

    // At least one worker and never more than there are jobs, e.g. threads 8 with 3 jobs gives 3,
    // threads 0 gives 1.
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, jobs.size()));
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < workers; ++i)
        pool.emplace_back(work);
    // The calling thread is itself a worker, so only workers - 1 threads are started above.
    work();
    for (std::thread& worker : pool)
        worker.join();

    if (ticker.joinable()) {
        {
            std::lock_guard lock(tickMutex);
            // Set under tickMutex so the ticker's predicate cannot miss it between its check and
            // its wait.
            stopping = true;
        }
        tickStop.notify_one();
        ticker.join();
    }
    // Erases the last progress line so nothing of it stays before the shell's next output.
    report.close();
    return report.failedCount();
}

} // namespace mottel
