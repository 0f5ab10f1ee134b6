// The fixed world that the long-use and thread tests call the exports in:
// scratch inputs for every export, and the system calls that must not reach
// real disks, the network or the shutdown path, answered at qmComm.dll's
// import table. Every answer is fixed, so calls on many threads at once
// need no lock, and the handles the patched opens give out are real ones
// (events): one the library never closed would show in the handle count.
#pragma once

#include <memory>
#include <string>

#include "support.h"

namespace qmtest {

class EnduranceScene {
public:
    // Inputs of their own for each of `threads` threads.
    explicit EnduranceScene(int threads);
    ~EnduranceScene();
    EnduranceScene(const EnduranceScene&) = delete;
    EnduranceScene& operator=(const EnduranceScene&) = delete;

    // False when a patch did not take: nothing may be called then.
    bool Ready() const;

    // One call of the export with the inputs of the thread, as text that
    // tells the whole result (return value and what was written). variant
    // picks among a few inputs, so that a call's result depends on it.
    std::string IsCryptScriptCall(int thread, int variant) const;
    std::string EncryptBufCall(int thread, int variant) const;
    std::string DecryptBufCall(int thread, int variant) const;
    std::string GetFileMD5Call(int thread, int variant) const;
    std::string GetStringMD5Call(int thread, int variant) const;
    std::string DelDirectoryCall(int thread, int variant) const;
    std::string GetDirSizeCall(int thread, int variant) const;
    std::string RunAndWaitCall(int thread, int variant) const;
    std::string WinExitCall(int thread, int variant) const;
    std::string GetPortCall(int thread, int variant) const;
    std::string GetIPListCall(int thread, int variant) const;
    std::string GetIPCall(int thread, int variant) const;
    std::string GetgbIPCall(int thread, int variant) const;
    std::string GetDiskID2KCall(int thread, int variant) const;
    std::string GetDiskID9xCall(int thread, int variant) const;
    std::string GetMacAddressCall(int thread, int variant) const;

    // A script run through a container (thread 0's folder): files made,
    // copied, changed and removed; withProcesses, also a registry block
    // (which starts the registry editor) and a program started and waited
    // for. Its log lines joined.
    std::string RunGameCfgCall(bool withProcesses) const;

    // What the script run is expected to have done to the registry.
    std::string RegistryValueWritten() const;

private:
    struct Patches;
    std::string Folder(int thread) const;

    ScratchFolder folder_{"endurance"};
    int threads_;
    std::unique_ptr<Patches> patches_;
};

}  // namespace qmtest
