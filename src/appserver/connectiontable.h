#pragma once

#include <QString>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace xpl {

class ConnectionIo;

// The open connections by client address, holding [Server] MaxConnections and
// MaxConnectionsPerAddress: when an address is at its cap, or the server is full, a connection of
// the address holding the most that is idle or still sending its request is closed to make room;
// only when there is none is the newcomer refused. A connection busy with a call is never closed.
class ConnectionTable
{
public:
    ConnectionTable(int maxConnections, int maxPerAddress);
    ConnectionTable(const ConnectionTable &) = delete;
    ConnectionTable &operator=(const ConnectionTable &) = delete;

    enum class Refusal
    {
        None,
        Server,  // MaxConnections reached
        Address, // MaxConnectionsPerAddress reached by this address
    };

    // One connection's place in the table, given up when destroyed. Its thread only.
    class Slot
    {
    public:
        Slot(ConnectionTable &table, ConnectionIo &io, const QString &address, bool exempt);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        // Whether the connection was taken in.
        Refusal refusal() const { return mRefusal; }
        // Waiting for a request (idle or incomplete): the connection may be closed for others.
        void waiting();
        // Serving a request sent on behalf of address (a balancer's client, or the peer itself):
        // Refusal::Address when that address already holds its cap in calls and connections.
        Refusal busy(const QString &address);
        // True once the table closed this connection to make room.
        bool evicted() const;

    private:
        friend class ConnectionTable;
        ConnectionTable &mTable;
        ConnectionIo &mIo;
        QString mPeer;
        QString mAddress; // what the connection counts against now
        bool mExempt;     // a trusted balancer: many clients, counted only against MaxConnections
        bool mWaiting = true;
        bool mInTable = false;
        bool mEvicted = false;
        std::uint64_t mOrder = 0;
        Refusal mRefusal = Refusal::None;
    };

private:
    // Makes room for one more connection of address; false when there is none to close.
    bool makeRoom(const QString &address, Slot *self);
    bool evictOne(const QString &address, Slot *self);
    void add(Slot *slot);
    void take(Slot *slot);

    const int mMaxConnections;
    const int mMaxPerAddress;
    std::mutex mMutex;
    int mTotal = 0;
    std::uint64_t mNextOrder = 0;
    std::map<QString, std::list<Slot *>> mByAddress; // oldest first
};

} // namespace xpl
