/*
 * Charges raster memory to the picture the calling thread works on, found through a thread-local
 * account pointer. Scope installs a new account as the thread's current one, lists it in the
 * budget's active accounts and restores the enclosing one when it ends. TRasterReservation charges
 * bytes to the current account through Reserve and returns them through Release when destroyed or
 * overwritten. Reserve blocks on the condition variable until the bytes fit and no older account
 * waits; when every holder waits, the youngest holder throws GiveWay. used_, active_ and every
 * account's held and waiting change only under the budget's mutex.
 */
#include "platform/MemoryBudget.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <string>

namespace mottel {

namespace {

// Shared, so a reservation made inside a scope keeps its account alive, and can still be released,
// after the scope has ended.
thread_local std::shared_ptr<TMemoryBudget::Account> currentAccount;

} // namespace

TMemoryBudget::Scope::Scope(TMemoryBudget& budget, std::uint64_t age)
    : account_(std::make_shared<Account>(Account{&budget, age})), outer_(std::move(currentAccount))
{
    {
        const std::lock_guard lock(budget.mutex_);
        budget.active_.push_back(account_.get());
    }
    currentAccount = account_;
}

TMemoryBudget::Scope::~Scope()
{
    // The thread's outer account is back before this one leaves the active list.
    currentAccount = std::move(outer_);
    TMemoryBudget& budget = *account_->budget;
    const std::lock_guard lock(budget.mutex_);
    budget.active_.erase(std::find(budget.active_.begin(), budget.active_.end(), account_.get()));
    // A picture that left may have been the one the others counted as stuck.
    budget.changed_.notify_all();
}

std::uint64_t TMemoryBudget::Used()
{
    const std::lock_guard lock(mutex_);
    return used_;
}

// Called with mutex_ held. With capacity 100 and 80 used, a request for 30 waits even if no one
// else waits.
bool TMemoryBudget::MustWait(const Account& account, std::uint64_t bytes) const
{
    if (used_ + bytes > capacity_)
        return true;
    // Memory that comes free goes to the oldest picture that waits for it.
    return std::any_of(active_.begin(), active_.end(),
                       [&](const Account* other) { return other->waiting && other->age < account.age; });
}

void TMemoryBudget::Reserve(Account& account, std::uint64_t bytes)
{
    std::unique_lock lock(mutex_);
    // A request that could not be met even with every other picture's memory free is refused, not
    // waited for: held 60 plus 50 against capacity 100 throws.
    if (account.held + bytes > capacity_)
        throw EOutOfResources("Not enough memory for the picture: its rasters need more than "
                              + std::to_string(capacity_ >> 20) + " MiB");
    // Set before the loop so younger requests defer to this one and the stuck test counts it.
    account.waiting = true;
    while (MustWait(account, bytes)) {
        // Nothing will come free while every picture that holds memory waits for more: the
        // youngest of them gives its memory back.
        const bool stuck = std::all_of(active_.begin(), active_.end(),
                                       [](const Account* other) { return other->held == 0 || other->waiting; });
        if (stuck) {
            const Account* youngest = nullptr;
            for (const Account* other : active_)
                if (other->held > 0 && (!youngest || other->age > youngest->age))
                    youngest = other;
            // Only the youngest holder throws; the others are woken so that, if the youngest is in
            // another thread, it sees the same state and gives way.
            if (youngest == &account) {
                // Cleared so that, while it frees its memory, it no longer makes younger pictures
                // wait.
                account.waiting = false;
                changed_.notify_all();
                throw GiveWay{};
            }
            changed_.notify_all();
        }
        // Releases mutex_ while waiting and retakes it before the test runs again.
        changed_.wait(lock);
    }
    account.waiting = false;
    used_ += bytes;
    account.held += bytes;
    // A waiting younger picture may now be first in line.
    changed_.notify_all();
}

void TMemoryBudget::Release(Account& account, std::uint64_t bytes)
{
    const std::lock_guard lock(mutex_);
    // Freed bytes may let a waiting request fit, so every waiter is woken.
    used_ -= bytes;
    account.held -= bytes;
    changed_.notify_all();
}

TRasterReservation::TRasterReservation(std::uint64_t bytes)
{
    // With zero bytes or no scope on this thread the reservation stays empty, and its destructor
    // releases nothing.
    if (bytes == 0 || !currentAccount)
        return;
    currentAccount->budget->Reserve(*currentAccount, bytes);
    // Set only after Reserve returns, so a throwing Reserve leaves nothing to release.
    account_ = currentAccount;
    bytes_ = bytes;
}

TRasterReservation::~TRasterReservation()
{
    if (account_)
        account_->budget->Release(*account_, bytes_);
}

TRasterReservation::TRasterReservation(TRasterReservation&& other) noexcept
    : account_(std::move(other.account_)), bytes_(other.bytes_)
{
    other.bytes_ = 0;
}

TRasterReservation& TRasterReservation::operator=(TRasterReservation&& other) noexcept
{
    if (this != &other) {
        // The charge this reservation already holds is released before it takes over the other's.
        if (account_)
            account_->budget->Release(*account_, bytes_);
        account_ = std::move(other.account_);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

} // namespace mottel
