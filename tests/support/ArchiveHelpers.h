// Block helpers for the suites that use archives: a block descriptor builder,
// add bytes as a block, load a block's bytes back, list and delete blocks, and
// a fixture with an archive object of its own, a scratch folder per test and a
// log to search.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <ucl/ucl.h>

#include <string>
#include <vector>

#include "archive/Archive.h"
#include "TestSupport.h"

// Defined in TestSupport.cpp (out of line: inlined into a caller with a short
// name buffer, the bounded name copy draws a false overread warning).

// A block descriptor for AddData, Delete or Search: name and type bounded into
// their fields, data pointing at the caller's bytes (which must outlive its use).
DPF_BlockData MakeBlock(const char* name, const char* type, int mode = DPF_MODE_STORED, const char* data = nullptr,
                        size_t size = 0);
inline DPF_BlockData MakeBlock(const char* name, const char* type, int mode, const std::string& bytes) {
    return MakeBlock(name, type, mode, bytes.data(), bytes.size());
}

// Adds bytes as block name/type stored in mode; AddData's result.
int AddBlockBytes(Kandorix_IStuffDPF* dpf, int h, const char* name, const char* type, int mode,
                  const std::string& bytes);
// The bytes of block type/name, or `missing` when LoadBlock gives nothing.
std::string LoadBlockBytes(Kandorix_IStuffDPF* dpf, int h, const char* type, const char* name,
                           const std::string& missing = std::string());
// The block names in FindFirst/FindNext order.
std::vector<std::string> BlockNames(Kandorix_IStuffDPF* dpf, int h);
int DeleteBlock(Kandorix_IStuffDPF* dpf, int h, const char* name, const char* type);

// Rewrites a file's header CRC so that a crafted change passes Open (the
// archive object deciphers and enciphers the header).
inline void FixArchiveCRC(Kandorix_IStuffDPF* dpf, const std::string& path) {
    std::string f = ReadFile(path);
    std::string h = f.substr(kDPFIdSize, kDPFHeaderSize);
    dpf->IInternal->BFDecryptHeader((unsigned char*)&h[0], kDPFHeaderSize / 8);
    Uint32 crc =
        f.size() > kDPFFirstBlock ? Kandorix.CRC32(f.data() + kDPFFirstBlock, (int)(f.size() - kDPFFirstBlock)) : 0;
    PutLE32((unsigned char*)&h[96], crc);
    dpf->IInternal->BFCryptHeader((unsigned char*)&h[0], kDPFHeaderSize / 8);
    f.replace(kDPFIdSize, kDPFHeaderSize, h);
    WriteFile(path, f);
}

// Each test gets a new archive object (so no test sees another's open
// archives), a scratch folder named after it and the log restarted to logFile.
class ArchiveTest : public ::testing::Test {
protected:
    explicit ArchiveTest(const char* logFile) : logFile_(logFile) {}
    void SetUp() override {
        ASSERT_EQ(ucl_init(), UCL_E_OK);
        ClearLog();
        dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        dpf = new Kandorix_IStuffDPF;
    }
    void TearDown() override { delete dpf; }

    void ClearLog() { ILogSystem.Init(logFile_, LOG_NEWFILE, LOG_LEVEL_INFO, "dpf"); }
    std::string LogText() const { return ReadFile(logFile_); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    int Add(int h, const char* name, const char* type, int mode, const std::string& bytes) {
        return AddBlockBytes(dpf, h, name, type, mode, bytes);
    }
    int Delete(int h, const char* name, const char* type) { return DeleteBlock(dpf, h, name, type); }
    std::string Load(int h, const char* type, const char* name) { return LoadBlockBytes(dpf, h, type, name); }
    std::vector<std::string> Names(int h) { return BlockNames(dpf, h); }

    // The deciphered header of a file on disk ("" when the file is too short).
    std::string Header(const std::string& path) {
        std::string f = ReadFile(path);
        if (f.size() < kDPFFirstBlock) return std::string();
        std::string h = f.substr(kDPFIdSize, kDPFHeaderSize);
        dpf->IInternal->BFDecryptHeader((unsigned char*)&h[0], kDPFHeaderSize / 8);
        return h;
    }
    void FixCRC(const std::string& path) { FixArchiveCRC(dpf, path); }

    std::string dir;
    Kandorix_IStuffDPF* dpf = nullptr;

private:
    const char* logFile_;
};
