/*
 * Counts open connections per address and in total, and picks which one gives way when a limit is
 * reached. A Slot enters on construction unless refused, moves between its peer's address and a
 * client's through waiting() and busy(), and leaves on destruction. The table's own methods expect
 * mMutex to be held already by the Slot method calling them; it is not recursive, so they must not
 * lock it again.
 */
#include "appserver/connectiontable.h"

#include "appserver/connectionio.h"

#include <algorithm>
#include <vector>

namespace xpl {

ConnectionTable::ConnectionTable(int maxConnections, int maxPerAddress)
    : mMaxConnections(maxConnections), mMaxPerAddress(maxPerAddress)
{
}

void ConnectionTable::add(Slot *slot)
{
    slot->mOrder = mNextOrder++;
    mByAddress[slot->mAddress].push_back(slot);
    slot->mInTable = true;
    ++mTotal;
}

void ConnectionTable::take(Slot *slot)
{
    // An evicted slot is already out, so its destructor's call ends here and mTotal drops once per
    // entry.
    if (!slot->mInTable)
        return;
    const auto found = mByAddress.find(slot->mAddress);
    if (found != mByAddress.end()) {
        found->second.remove(slot);
        if (found->second.empty())
            mByAddress.erase(found);
    }
    slot->mInTable = false;
    --mTotal;
}

bool ConnectionTable::evictOne(const QString &address, Slot *self)
{
    const auto found = mByAddress.find(address);
    if (found == mByAddress.end())
        return false;
    for (Slot *slot : found->second) {
        if (slot == self || !slot->mWaiting)
            continue;
        slot->mEvicted = true;
        // Its thread wakes from its read at once and closes the connection; the slot stays valid
        // until that thread takes it out, which needs this table's lock.
        slot->mIo.interruptReads();
        // take() erases the list node being visited, and the list itself if that was its last, so
        // the loop must not go on after it.
        take(slot);
        return true;
    }
    return false;
}

bool ConnectionTable::makeRoom(const QString &address, Slot *self)
{
    const auto held = [this](const QString &key) {
        const auto found = mByAddress.find(key);
        return found == mByAddress.end() ? 0 : int(found->second.size());
    };
    if (!self->mExempt && held(address) >= mMaxPerAddress && !evictOne(address, self))
        return false;
    if (mTotal < mMaxConnections)
        return true;
    // The server is full: the address holding the most gives up one of its waiting connections.
    std::vector<std::pair<int, QString>> holders;
    for (const auto &[key, slots] : mByAddress)
        holders.emplace_back(int(slots.size()), key);
    // With a total limit of 4, A holding 3 busy connections and B 1 waiting, A is tried first,
    // yields nothing, and B's is closed.
    std::sort(holders.begin(), holders.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &holder : holders)
        if (evictOne(holder.second, self))
            return true;
    return false;
}

ConnectionTable::Slot::Slot(ConnectionTable &table, ConnectionIo &io, const QString &address, bool exempt)
    : mTable(table), mIo(io), mPeer(address), mAddress(address), mExempt(exempt)
{
    std::lock_guard lock(mTable.mMutex);
    // Looked up before makeRoom(), whose false result does not tell which limit stood in the way.
    const auto held = mTable.mByAddress.find(address);
    const bool addressFull =
        !exempt && held != mTable.mByAddress.end() && int(held->second.size()) >= mTable.mMaxPerAddress;
    if (!mTable.makeRoom(address, this))
        mRefusal = addressFull ? Refusal::Address : Refusal::Server;
    else
        mTable.add(this);
}

ConnectionTable::Slot::~Slot()
{
    std::lock_guard lock(mTable.mMutex);
    mTable.take(this);
}

void ConnectionTable::Slot::waiting()
{
    std::lock_guard lock(mTable.mMutex);
    mWaiting = true;
    if (mInTable && mAddress != mPeer) {
        // take() finds the list through mAddress, so it has to run before the address changes.
        mTable.take(this);
        mAddress = mPeer;
        mTable.add(this);
    }
}

ConnectionTable::Refusal ConnectionTable::Slot::busy(const QString &address)
{
    std::lock_guard lock(mTable.mMutex);
    mWaiting = false;
    if (!mInTable || !mExempt || address == mAddress)
        return Refusal::None;
    // A balancer's connection serving one of its clients counts against that client's address.
    const auto held = mTable.mByAddress.find(address);
    // With a cap of 3 and 3 held, closing a waiting one leaves 2 and this slot becomes the third.
    // The move leaves mTotal as it was, so MaxConnections needs no check.
    if (held != mTable.mByAddress.end() && int(held->second.size()) >= mTable.mMaxPerAddress &&
        !mTable.evictOne(address, this))
        return Refusal::Address;
    mTable.take(this);
    mAddress = address;
    mTable.add(this);
    return Refusal::None;
}

bool ConnectionTable::Slot::evicted() const
{
    std::lock_guard lock(mTable.mMutex);
    return mEvicted;
}

} // namespace xpl
