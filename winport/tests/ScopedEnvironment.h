// An environment variable set for the life of one object (a test's switch of winport,
// such as WINPORT_STRICT or WINPORT_WOW64), then restored as it was.
#pragma once

#include <cstdlib>
#include <string>

class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variable, const char* value) : name (variable)
    {
        const char* old = std::getenv (variable);
        wasSet = old != nullptr;
        saved = wasSet ? old : "";
        ::setenv (variable, value, 1);
    }

    ~ScopedEnvironment()
    {
        if (wasSet)
            ::setenv (name.c_str(), saved.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::string saved;
    bool wasSet;
};
