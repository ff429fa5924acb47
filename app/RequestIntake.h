#pragma once

#include "core/fetch/RequestFile.h"
#include "core/fetch/RequestFileWatch.h"

#include <QString>
#include <memory>

// What the request poll keeps from one tick to the next: its own nesting, the watch on the request
// file and which list it read last.
class RequestIntake final {
public:
    RequestIntake() = default;
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // The watch on the request file in dir; made at the first use.
    RequestFileWatch& watch(const QString& dir);
    // How long the file must stay unchanged after its writer closed it before it is read.
    void setQuietMs(qint64 quietMs);

    RequestPollState poll;
    ReadListIdentity readList;
    qint64 listVerifiedMs = -1; // when the file was last found to hold the list read

private:
    std::unique_ptr<RequestFileWatch> m_watch;
    qint64 m_quietMs = 500;
};
