#pragma once
// Locks and thread-safe variables of the multithreading library.
//
// Both are recursive, as the run-time's are: a thread that holds a lock or a
// variable's pointer may take it again and must release it as often.
#include <map>
#include <memory>
#include <mutex>

// ---- Locks ---------------------------------------------------------------

typedef int CmtThreadLockHandle;

// Status codes of the lock calls (0 = success).
constexpr int CMT_ERR_INVALID_HANDLE = -1;
constexpr int CMT_ERR_NOT_OWNER = -2;

namespace veltrano_detail {

struct LockTable {
    std::mutex guard;
    std::map<int, std::shared_ptr<std::recursive_mutex>> locks;
    int nextHandle = 1;
};

inline LockTable &Locks()
{
    static LockTable table;
    return table;
}

inline std::shared_ptr<std::recursive_mutex> FindLock(int handle)
{
    LockTable &t = Locks();
    std::lock_guard<std::mutex> g(t.guard);
    auto it = t.locks.find(handle);
    return it == t.locks.end() ? nullptr : it->second;
}

} // namespace veltrano_detail

// Creates a lock; name and options are accepted for compatibility and unused.
inline int CmtNewLock(const char * /*lockName*/, unsigned /*options*/,
                      CmtThreadLockHandle *lockHandle)
{
    veltrano_detail::LockTable &t = veltrano_detail::Locks();
    std::lock_guard<std::mutex> g(t.guard);
    int handle = t.nextHandle++;
    t.locks[handle] = std::make_shared<std::recursive_mutex>();
    if (lockHandle)
        *lockHandle = handle;
    return 0;
}

// Blocks until the calling thread holds the lock.
inline int CmtGetLock(CmtThreadLockHandle lockHandle)
{
    // The shared pointer keeps the mutex alive even if it is discarded
    // while this thread waits.
    auto m = veltrano_detail::FindLock(lockHandle);
    if (!m)
        return CMT_ERR_INVALID_HANDLE;
    m->lock();
    return 0;
}

// Takes the lock when it is free; *obtained tells whether it was taken.
inline int CmtTryToGetLock(CmtThreadLockHandle lockHandle, int *obtained)
{
    auto m = veltrano_detail::FindLock(lockHandle);
    if (!m)
        return CMT_ERR_INVALID_HANDLE;
    int got = m->try_lock() ? 1 : 0;
    if (obtained)
        *obtained = got;
    return 0;
}

inline int CmtReleaseLock(CmtThreadLockHandle lockHandle)
{
    auto m = veltrano_detail::FindLock(lockHandle);
    if (!m)
        return CMT_ERR_INVALID_HANDLE;
    m->unlock();
    return 0;
}

inline int CmtDiscardLock(CmtThreadLockHandle lockHandle)
{
    veltrano_detail::LockTable &t = veltrano_detail::Locks();
    std::lock_guard<std::mutex> g(t.guard);
    return t.locks.erase(lockHandle) ? 0 : CMT_ERR_INVALID_HANDLE;
}

// ---- Thread-safe variables -----------------------------------------------

// A value of fixed size behind its own lock. GetPointer locks and hands out
// the value; ReleasePointer unlocks. Set and Get copy the whole value under
// the lock. The value is zero-filled by Initialize.
template <typename T>
class ThreadSafeVar {
public:
    int Initialize()
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        value_ = T{};
        return 0;
    }

    int Uninitialize()
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        value_ = T{};
        return 0;
    }

    T *GetPointer()
    {
        mutex_.lock();
        return &value_;
    }

    int ReleasePointer()
    {
        mutex_.unlock();
        return 0;
    }

    int Set(const T &value)
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        value_ = value;
        return 0;
    }

    T Get()
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return value_;
    }

private:
    std::recursive_mutex mutex_;
    T value_{};
};

// A fixed-size array behind its own lock (a text buffer, for instance);
// GetPointer hands out the first element.
template <typename T, unsigned N>
class ThreadSafeArray {
public:
    int Initialize()
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (T &e : data_)
            e = T{};
        return 0;
    }

    int Uninitialize() { return Initialize(); }

    T *GetPointer()
    {
        mutex_.lock();
        return data_;
    }

    int ReleasePointer()
    {
        mutex_.unlock();
        return 0;
    }

    static constexpr unsigned Size() { return N; }

private:
    std::recursive_mutex mutex_;
    T data_[N] = {};
};
