/*
 * A process-global fault plan and request log kept behind one mutex. The setters fill the plan
 * with failing opens, failing or short reads and writes by call number, failing control codes and
 * one-shot actions. The storage code calls openAllowed, onRead, onWrite and controlAllowed before
 * acting, and reports each request through record. Call counters start again at each clear(), so
 * the first call is 1. Queued actions are moved out under the lock and run after it is released,
 * so an action may call back into the seam without deadlocking.
 */
#include "platform/storage/fault_hooks.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

namespace kv::storage::fault {
namespace {

// One planned transfer: fails picks an error over a short move, and bytes is read only when the
// transfer is shortened.
struct Transfer {
    bool fails = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

struct Plan {
    std::map<int, DWORD> diskOpens;
    std::map<char, DWORD> volumeOpens;
    std::map<int, Transfer> reads;    // by call number
    std::map<int, Transfer> writes;
    // Keyed by control code, then by call number, where 0 stands for every call with that code.
    std::map<DWORD, std::map<int, DWORD>> controls;  // code -> nth (0 every) -> error
    std::map<DWORD, int> controlCalls;
    int readCalls = 0;
    int writeCalls = 0;
    std::vector<Event> events;
    std::function<void()> beforeOpen;
    int createsToGo = 0;
    std::function<void()> beforeCreate;
};

std::mutex planLock;
Plan plan;
// Set once a test first uses the seam: until then the program keeps no log
// of its requests.
std::atomic<bool> inUse{false};

// The counter only grows, so an entry matches at most once per clear(). An entry with fails false
// becomes a successful transfer shortened to its bytes.
Injected take(std::map<int, Transfer>& faults, int call)
{
    Injected out;
    auto it = faults.find(call);
    if (it == faults.end())
        return out;
    out.fails = it->second.fails;
    out.shortens = !it->second.fails;
    out.error = it->second.error;
    out.bytes = it->second.bytes;
    return out;
}

}  // namespace

void failOpenDisk(int disk, DWORD error)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.diskOpens[disk] = error;
}

void failOpenVolume(char letter, DWORD error)
{
    std::lock_guard guard(planLock);
    inUse = true;
    // Letters are stored upper-case, so failOpenVolume('e', ...) and failOpenVolume('E', ...) plan
    // the same fault.
    plan.volumeOpens[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = error;
}

void failRead(int nth, DWORD error)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.reads[nth] = {true, error, 0};
}

void failWrite(int nth, DWORD error)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.writes[nth] = {true, error, 0};
}

void shortRead(int nth, DWORD bytes)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.reads[nth] = {false, 0, bytes};
}

void shortWrite(int nth, DWORD bytes)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.writes[nth] = {false, 0, bytes};
}

void failControl(DWORD code, DWORD error, int nth)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.controls[code][nth] = error;
}

void clear()
{
    std::lock_guard guard(planLock);
    inUse = true;
    // Assigning a fresh Plan also zeroes every call counter, so nth counts from 1 again. inUse
    // stays true, so logging goes on.
    plan = Plan{};
}

std::vector<Event> log()
{
    std::lock_guard guard(planLock);
    return plan.events;
}

int count(Kind kind)
{
    std::lock_guard guard(planLock);
    int n = 0;
    for (const Event& e : plan.events)
        n += e.kind == kind;
    return n;
}

std::vector<DWORD> controls()
{
    std::lock_guard guard(planLock);
    std::vector<DWORD> codes;
    for (const Event& e : plan.events)
        if (e.kind == Kind::Control)
            codes.push_back(e.value);
    return codes;
}

void beforeNextOpen(std::function<void()> action)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.beforeOpen = std::move(action);
}

void beforeCreateFile(int nth, std::function<void()> action)
{
    std::lock_guard guard(planLock);
    inUse = true;
    plan.createsToGo = nth;
    plan.beforeCreate = std::move(action);
}

void atCreateFile()
{
    std::function<void()> action;
    {
        std::lock_guard guard(planLock);
        // Example: with nth 2, the first call counts down to 1 and the second to 0, which runs the
        // action. An nth of 0 or less runs it at the next call.
        if (plan.beforeCreate && --plan.createsToGo <= 0)
            action.swap(plan.beforeCreate);
    }
    if (action)
        action();
}

void beforeDeviceOpen()
{
    std::function<void()> action;
    {
        std::lock_guard guard(planLock);
        // The swap empties beforeOpen, so the action runs at most once.
        action.swap(plan.beforeOpen);
    }
    if (action)
        action();
}

bool openAllowed(int disk, char letter, DWORD* error)
{
    std::lock_guard guard(planLock);
    // A nonzero letter means a volume open, and disk is ignored.
    if (letter) {
        auto it = plan.volumeOpens.find(letter);
        if (it == plan.volumeOpens.end())
            return true;
        *error = it->second;
        return false;
    }
    auto it = plan.diskOpens.find(disk);
    if (it == plan.diskOpens.end())
        return true;
    *error = it->second;
    return false;
}

Injected onRead()
{
    std::lock_guard guard(planLock);
    return take(plan.reads, ++plan.readCalls);
}

Injected onWrite()
{
    std::lock_guard guard(planLock);
    return take(plan.writes, ++plan.writeCalls);
}

bool controlAllowed(DWORD code, DWORD* error)
{
    std::lock_guard guard(planLock);
    // The count grows even when no fault is planned for the code, so nth counts every call with
    // it.
    const int call = ++plan.controlCalls[code];
    auto it = plan.controls.find(code);
    if (it == plan.controls.end())
        return true;
    // The exact call number is checked before the every-call entry. With nth 2 planned as e1 and
    // nth 0 as e2, call 2 fails with e1 and every other call fails with e2.
    for (int key : {call, 0}) {
        auto hit = it->second.find(key);
        if (hit != it->second.end()) {
            *error = hit->second;
            return false;
        }
    }
    return true;
}

void record(Kind kind, const std::string& path, DWORD value, bool ok)
{
    if (!inUse.load(std::memory_order_relaxed))
        return;
    std::lock_guard guard(planLock);
    // A program that runs for long without a test clearing the log keeps
    // only its recent requests.
    if (plan.events.size() >= 65536)
        plan.events.erase(plan.events.begin(), plan.events.begin() + 32768);
    plan.events.push_back({kind, path, value, ok});
}

}  // namespace kv::storage::fault
