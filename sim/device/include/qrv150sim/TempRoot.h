// A fresh winport root for one test: a temporary folder that WINPORT_ROOT names
// while the object lives; the folder is removed and the old value put back after.
#pragma once

#include <string>

namespace qrv150sim
{
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot (const TempRoot&) = delete;
    TempRoot& operator= (const TempRoot&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace qrv150sim
