// Resource archive against its peers: archives of 1,000, 4,000 and 16,000
// blocks of 1 KiB and of 64 KiB, loaded by name in random order and added;
// PhysicsFS and libzip reading the same members from a stored and a deflated
// zip (libzip checks each member's CRC-32 on every read, PhysicsFS and the
// archive do not); plain reads of the same bytes; opening with the CRC check
// against a plain read of the whole file, one Open after another and each
// after a quiet spell.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <physfs.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/Archive.h"

namespace {

const char* kDir = "bench_dpf_data";

std::string FileIn(const std::string& name) { return std::string(kDir) + "/" + name; }
std::string BlockName(int i) { return "block" + std::to_string(i); }

// Text-like bytes that UCL and deflate compress to about a third.
std::string BlockData(int i, size_t size) {
    static const char* words[] = {"tile ", "sprite ", "font ", "sound ", "music ", "button ", "image ", "frame "};
    std::string s;
    s.reserve(size + 16);
    Uint32 x = 2654435761u * (Uint32)(i + 1);
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += words[x >> 29];
        s += (char)('a' + (x >> 8) % 26);
    }
    s.resize(size);
    return s;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

int64_t Length(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (int64_t)st.st_size : 0;
}

void Setup() {
    static bool once = (ucl_init(), mkdir(kDir, 0700), true);
    (void)once;
}

std::string SetName(int blocks, size_t size) { return std::to_string(blocks) + "x" + std::to_string(size / 1024) + "k"; }

int AddBlock(Kandorix_IStuffDPF& dpf, int h, int i, int mode, const std::string& bytes) {
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    CopyBounded(b.name, BlockName(i).c_str(), sizeof(b.name));
    strcpy(b.type, "IMG");
    b.mode = (Uint8)mode;
    b.size = (Uint32)bytes.size();
    b.data = (char*)bytes.data();
    return dpf.AddData(h, &b);
}

// Archives and zip files are built once and kept between runs of the program.
std::string Archive(int blocks, size_t size, int mode) {
    std::string p = FileIn(SetName(blocks, size) + "_mode" + std::to_string(mode) + ".dpf");
    if (Exists(p)) return p;
    Kandorix_IStuffDPF dpf;
    int h = dpf.Create(p.c_str());
    for (int i = 0; i < blocks; ++i) AddBlock(dpf, h, i, mode, BlockData(i, size));
    dpf.Close(h);
    return p;
}

std::string Zip(int blocks, size_t size, bool deflate) {
    std::string p = FileIn(SetName(blocks, size) + (deflate ? "_deflate.zip" : "_store.zip"));
    if (Exists(p)) return p;
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    std::vector<std::string> data((size_t)blocks);
    for (int i = 0; i < blocks; ++i) {
        data[(size_t)i] = BlockData(i, size);
        zip_source_t* src = zip_source_buffer(z, data[(size_t)i].data(), size, 0);
        zip_int64_t idx = zip_file_add(z, BlockName(i).c_str(), src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(z, (zip_uint64_t)idx, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 6);
    }
    zip_close(z);
    return p;
}

// The order of the loads: every block once, shuffled with a fixed seed.
std::vector<int> RandomOrder(int blocks) {
    std::vector<int> order((size_t)blocks);
    for (int i = 0; i < blocks; ++i) order[(size_t)i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

std::vector<std::string> NamesInOrder(int blocks) {
    std::vector<std::string> names;
    for (int i : RandomOrder(blocks)) names.push_back(BlockName(i));
    return names;
}

void PerBlock(benchmark::State& state, int blocks, size_t size) {
    state.SetItemsProcessed(state.iterations() * blocks);
    state.SetBytesProcessed(state.iterations() * blocks * (int64_t)size);
}

// ---------------------------------------------------------------------------
// Loading every block by name, in random order
// ---------------------------------------------------------------------------
// Args: blocks, block size, storage mode (1 stored, 0 UCL).
void BM_DPF_Load(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0), mode = (int)state.range(2);
    size_t size = (size_t)state.range(1);
    std::string p = Archive(blocks, size, mode);
    std::vector<std::string> names = NamesInOrder(blocks);
    Kandorix_IStuffDPF dpf;
    int h = dpf.Open(p.c_str());
    DPF_BlockData first;  // the first search builds the block index, as mounting reads a zip's directory
    dpf.LoadBlock(h, "IMG", names[0].c_str(), &first);
    dpf.FreeBlock(&first);
    for (auto _ : state) {
        for (const std::string& name : names) {
            DPF_BlockData b;
            if (dpf.LoadBlock(h, "IMG", name.c_str(), &b) != (int)size) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(b.data);
            dpf.FreeBlock(&b);
        }
    }
    dpf.Close(h);
    PerBlock(state, blocks, size);
}

// Reference: the stored bytes of the mode-1 archive read with one pread each
// into a new buffer, in the same order (the memory system alone makes the
// larger files slower to read).
void BM_Ref_PlainRead(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::string p = Archive(blocks, size, 1);
    std::vector<int> order = RandomOrder(blocks);
    int fd = open(p.c_str(), O_RDONLY);
    const int64_t stride = kDPFBlockPrefix + (int64_t)((size + 7) & ~(size_t)7);
    for (auto _ : state) {
        for (int i : order) {
            char* buf = new char[size];
            if (pread(fd, buf, size, kDPFFirstBlock + i * stride + kDPFBlockPrefix) != (ssize_t)size)
                state.SkipWithError("read");
            benchmark::DoNotOptimize(buf);
            delete[] buf;
        }
    }
    close(fd);
    PerBlock(state, blocks, size);
}

// Peer: PhysicsFS reading the same members by name from the zip file.
// Args: blocks, block size, 0 stored / 1 deflated.
void BM_PhysFS_Load(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::string p = Zip(blocks, size, state.range(2) != 0);
    std::vector<std::string> names = NamesInOrder(blocks);
    PHYSFS_init(0);
    if (!PHYSFS_mount(p.c_str(), 0, 1)) state.SkipWithError("mount failed");
    for (auto _ : state) {
        for (const std::string& name : names) {
            PHYSFS_File* f = PHYSFS_openRead(name.c_str());
            char* buf = new char[size];
            if (!f || PHYSFS_readBytes(f, buf, size) != (PHYSFS_sint64)size) state.SkipWithError("physfs read");
            benchmark::DoNotOptimize(buf);
            delete[] buf;
            if (f) PHYSFS_close(f);
        }
    }
    PHYSFS_unmount(p.c_str());
    PHYSFS_deinit();
    PerBlock(state, blocks, size);
}

// Peer: libzip reading the same members by name; it checks every member's
// CRC-32 while reading it.
void BM_Zip_Load(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::string p = Zip(blocks, size, state.range(2) != 0);
    std::vector<std::string> names = NamesInOrder(blocks);
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    for (auto _ : state) {
        for (const std::string& name : names) {
            zip_file_t* f = zip_fopen(z, name.c_str(), 0);
            char* buf = new char[size];
            if (!f || zip_fread(f, buf, size) != (zip_int64_t)size) state.SkipWithError("zip read");
            benchmark::DoNotOptimize(buf);
            delete[] buf;
            if (f) zip_fclose(f);
        }
    }
    zip_close(z);
    PerBlock(state, blocks, size);
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------
// Opens the archive with a fresh table each time, so that every Open makes its
// CRC pass, after `quietMicroseconds` of untimed sleep.
void OpenRepeatedly(benchmark::State& state, int quietMicroseconds) {
    Setup();
    std::string p = Archive((int)state.range(0), (size_t)state.range(1), 1);
    for (auto _ : state) {
        state.PauseTiming();
        Kandorix_IStuffDPF* dpf = new Kandorix_IStuffDPF;
        if (quietMicroseconds) usleep(quietMicroseconds);
        state.ResumeTiming();
        int h = dpf->Open(p.c_str());
        if (h <= 0) state.SkipWithError("open failed");
        dpf->Close(h);
        state.PauseTiming();
        delete dpf;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * Length(p));
}

// Opens one after another, as a program opening its archives does.
void BM_DPF_Open(benchmark::State& state) { OpenRepeatedly(state, 0); }

// Each Open after a quiet 2 ms, as a program that opens a single archive sees
// it: the CRC helpers have gone to sleep and the pass wakes them.
void BM_DPF_OpenAlone(benchmark::State& state) { OpenRepeatedly(state, 2000); }

// Reference: the same file read from start to end in 64 KiB pieces, after
// `quietMicroseconds` of untimed sleep.
void ReadRepeatedly(benchmark::State& state, int quietMicroseconds) {
    Setup();
    std::string p = Archive((int)state.range(0), (size_t)state.range(1), 1);
    std::vector<unsigned char> buf((size_t)1 << 16);
    for (auto _ : state) {
        if (quietMicroseconds) {
            state.PauseTiming();
            usleep(quietMicroseconds);
            state.ResumeTiming();
        }
        int fd = open(p.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * Length(p));
}

void BM_Ref_ReadFile(benchmark::State& state) { ReadRepeatedly(state, 0); }
void BM_Ref_ReadFileAlone(benchmark::State& state) { ReadRepeatedly(state, 2000); }

// ---------------------------------------------------------------------------
// Adding every block to a new file
// ---------------------------------------------------------------------------
std::vector<std::string> Blocks(int blocks, size_t size) {
    std::vector<std::string> data;
    for (int i = 0; i < blocks; ++i) data.push_back(BlockData(i, size));
    return data;
}

// Create, AddData of every block (stored, mode 1), Close.
void BM_DPF_Add(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::vector<std::string> data = Blocks(blocks, size);
    std::string p = FileIn("add.dpf");
    for (auto _ : state) {
        Kandorix_IStuffDPF dpf;
        int h = dpf.Create(p.c_str());
        for (int i = 0; i < blocks; ++i)
            if (AddBlock(dpf, h, i, 1, data[(size_t)i]) != (int)size) state.SkipWithError("add failed");
        dpf.Close(h);
    }
    unlink(p.c_str());
    PerBlock(state, blocks, size);
}

// Peer: libzip adding the same members (stored) to a new zip and closing it.
void BM_Zip_Add(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::vector<std::string> data = Blocks(blocks, size);
    std::vector<std::string> names;
    for (int i = 0; i < blocks; ++i) names.push_back(BlockName(i));
    std::string p = FileIn("add.zip");
    for (auto _ : state) {
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (int i = 0; i < blocks; ++i) {
            zip_source_t* src = zip_source_buffer(z, data[(size_t)i].data(), size, 0);
            zip_int64_t idx = zip_file_add(z, names[(size_t)i].c_str(), src, ZIP_FL_OVERWRITE);
            zip_set_file_compression(z, (zip_uint64_t)idx, ZIP_CM_STORE, 0);
        }
        if (zip_close(z) != 0) state.SkipWithError("zip close failed");
    }
    unlink(p.c_str());
    PerBlock(state, blocks, size);
}

// Reference: writing the same bytes to a new file with one write each.
void BM_Ref_PlainWrite(benchmark::State& state) {
    Setup();
    int blocks = (int)state.range(0);
    size_t size = (size_t)state.range(1);
    std::vector<std::string> data = Blocks(blocks, size);
    std::string p = FileIn("write.bin");
    for (auto _ : state) {
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < blocks; ++i)
            if (write(fd, data[(size_t)i].data(), size) != (ssize_t)size) state.SkipWithError("write");
        close(fd);
    }
    unlink(p.c_str());
    PerBlock(state, blocks, size);
}

// The sets: 1,000, 4,000 and 16,000 blocks of 1 KiB and of 64 KiB.
// The third argument is the storage mode (archives) or deflate (zip files).
void Sets(benchmark::internal::Benchmark* b, const char* third, std::vector<int64_t> values) {
    for (int64_t size : {1024, 65536})
        for (int64_t blocks : {1000, 4000, 16000})
            for (int64_t v : values) b->Args({blocks, size, v});
    b->ArgNames({"blocks", "size", third})->Unit(benchmark::kMicrosecond);
}
void ModesOneAndZero(benchmark::internal::Benchmark* b) { Sets(b, "mode", {1, 0}); }
void ModeOne(benchmark::internal::Benchmark* b) { Sets(b, "mode", {1}); }
void StoredAndDeflated(benchmark::internal::Benchmark* b) { Sets(b, "deflate", {0, 1}); }
void Stored(benchmark::internal::Benchmark* b) { Sets(b, "deflate", {0}); }

}  // namespace

BENCHMARK(BM_DPF_Load)->Apply(ModesOneAndZero);
BENCHMARK(BM_Ref_PlainRead)->Apply(ModeOne);
BENCHMARK(BM_PhysFS_Load)->Apply(StoredAndDeflated);
BENCHMARK(BM_Zip_Load)->Apply(StoredAndDeflated);
BENCHMARK(BM_DPF_Open)->Apply(ModeOne);
BENCHMARK(BM_DPF_OpenAlone)->Apply(ModeOne);
BENCHMARK(BM_Ref_ReadFile)->Apply(ModeOne);
BENCHMARK(BM_Ref_ReadFileAlone)->Apply(ModeOne);
BENCHMARK(BM_DPF_Add)->Apply(ModeOne)->Iterations(2);
BENCHMARK(BM_Zip_Add)->Apply(Stored)->Iterations(2);
BENCHMARK(BM_Ref_PlainWrite)->Apply(ModeOne)->Iterations(2);

int main(int argc, char** argv) {
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
