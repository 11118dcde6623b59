#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mottel {

// Raster memory shared by the pictures that several threads convert at once. A thread enters
// the budget for one picture (Scope); every raster it allocates meanwhile is charged to that
// picture until the raster is freed. A raster that does not fit waits until the others free
// theirs, the oldest picture first. When every picture that holds memory waits for more, the
// youngest of them gives way (GiveWay is thrown in its thread): it frees what it holds and is
// tried again. Threads outside a scope allocate freely; the per-raster limit still holds.
class TMemoryBudget {
public:
    explicit TMemoryBudget(std::uint64_t bytes) : capacity_(bytes) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    // Thrown out of a raster allocation of a picture that must free its memory and start again.
    struct GiveWay {};

    struct Account {
        TMemoryBudget* budget;
        std::uint64_t age; // lower is older
        std::uint64_t held = 0;
        bool waiting = false;
    };

    // Charges this thread's rasters to one picture while it lives. age orders the pictures:
    // a picture tried again keeps its age, so it cannot give way for ever.
    class Scope {
    public:
        Scope(TMemoryBudget& budget, std::uint64_t age);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<Account> account_;
        std::shared_ptr<Account> outer_;
    };

    std::uint64_t Capacity() const { return capacity_; }
    std::uint64_t Used();

private:
    friend class TRasterReservation;
    void Reserve(Account& account, std::uint64_t bytes);
    void Release(Account& account, std::uint64_t bytes);
    bool MustWait(const Account& account, std::uint64_t bytes) const;

    const std::uint64_t capacity_;
    std::uint64_t used_ = 0;
    std::vector<Account*> active_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The charge of one raster's pixel memory to the budget of the picture its thread works on.
class TRasterReservation {
public:
    TRasterReservation() = default;
    // Throws EOutOfResources when the picture alone would need more than the whole budget, and
    // TMemoryBudget::GiveWay (see there).
    explicit TRasterReservation(std::uint64_t bytes);
    ~TRasterReservation();
    TRasterReservation(TRasterReservation&& other) noexcept;
    TRasterReservation& operator=(TRasterReservation&& other) noexcept;
    TRasterReservation(const TRasterReservation&) = delete;
    TRasterReservation& operator=(const TRasterReservation&) = delete;

private:
    std::shared_ptr<TMemoryBudget::Account> account_;
    std::uint64_t bytes_ = 0;
};

} // namespace mottel
