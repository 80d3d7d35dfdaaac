// Resource archive: opening with the CRC check and loading every block of a
// large archive (modes 0, 1, 2 and protected), against a read plus zlib's
// crc32, plain reads, UCL alone and the same data as libzip members; adding
// blocks; compaction.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/Archive.h"

namespace {

const int kBlocks = 1000;
const size_t kBlockSize = 64 * 1024;  // 1000 blocks: 62.5 MiB of data, 64 MiB files
const int kCompactBlocks = 100;      // compaction sleeps 10 ms per block by design
const char* kDir = "bench_dpf_data";
const unsigned char kPw[] = "benchmark password";
const int kPwLen = 18;

std::string FileIn(const char* name) { return std::string(kDir) + "/" + name; }
std::string BlockName(int i) { return "block" + std::to_string(i); }

// Text-like bytes that UCL compresses to about a third.
std::string BlockData(int i) {
    static const char* words[] = {"tile ", "sprite ", "font ", "sound ", "music ", "button ", "image ", "frame "};
    std::string s;
    s.reserve(kBlockSize);
    Uint32 x = 2654435761u * (Uint32)(i + 1);
    while (s.size() < kBlockSize) {
        x = x * 1664525u + 1013904223u;
        s += words[x >> 29];
        s += (char)('a' + (x >> 8) % 26);
    }
    s.resize(kBlockSize);
    return s;
}

struct DataSet {
    bool ready = false;
    std::vector<std::string> blocks;
};

DataSet& Data() {
    static DataSet d;
    if (!d.ready) {
        for (int i = 0; i < kBlocks; ++i) d.blocks.push_back(BlockData(i));
        d.ready = true;
    }
    return d;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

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

// Archives are built once and kept between runs of the program.
std::string Archive(int mode) {
    std::string p = FileIn(("mode" + std::to_string(mode) + ".dpf").c_str());
    if (Exists(p)) return p;
    mkdir(kDir, 0700);
    Kandorix_IStuffDPF dpf;
    int h = dpf.Create(p.c_str());
    for (int i = 0; i < kBlocks; ++i) AddBlock(dpf, h, i, mode, Data().blocks[i]);
    dpf.Close(h);
    return p;
}

std::string ProtectedArchive() {
    std::string p = FileIn("mode1_secure.dpf");
    if (Exists(p)) return p;
    Kandorix_IStuffDPF dpf;
    dpf.Protect(Archive(1).c_str(), kPw, kPwLen);
    return p;
}

std::string Zip(bool deflate) {
    std::string p = FileIn(deflate ? "deflate.zip" : "store.zip");
    if (Exists(p)) return p;
    mkdir(kDir, 0700);
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (int i = 0; i < kBlocks; ++i) {
        const std::string& b = Data().blocks[i];
        zip_source_t* src = zip_source_buffer(z, b.data(), b.size(), 0);
        zip_int64_t idx = zip_file_add(z, BlockName(i).c_str(), src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(z, (zip_uint64_t)idx, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 6);
    }
    zip_close(z);
    return p;
}

int64_t Length(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (int64_t)st.st_size : 0;
}

// Case numbers: 0, 1, 2 the modes; 3 protected (mode 1 data).
std::string ArchiveFor(int c) { return c == 3 ? ProtectedArchive() : Archive(c); }

void Setup() {
    static bool once = (ucl_init(), true);
    (void)once;
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------
void BM_DPF_Open(benchmark::State& state) {
    Setup();
    std::string p = ArchiveFor((int)state.range(0));
    for (auto _ : state) {
        Kandorix_IStuffDPF dpf;  // a fresh table: every Open makes its CRC pass
        int h = dpf.Open(p.c_str());
        if (h <= 0) state.SkipWithError("open failed");
        dpf.Close(h);
    }
    state.SetBytesProcessed(state.iterations() * Length(p));
}

// Reference: the file read in 1 MiB pieces and zlib's crc32 over them.
void BM_Ref_ReadAndZlibCRC(benchmark::State& state) {
    std::string p = Archive(1);
    std::vector<unsigned char> buf(1 << 20);
    for (auto _ : state) {
        int fd = open(p.c_str(), O_RDONLY);
        uLong crc = crc32(0, 0, 0);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0) crc = crc32(crc, buf.data(), (uInt)n);
        close(fd);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * Length(p));
}

// ---------------------------------------------------------------------------
// Loading every block
// ---------------------------------------------------------------------------
void BM_DPF_LoadAll(benchmark::State& state) {
    Setup();
    int c = (int)state.range(0);
    std::string p = ArchiveFor(c);
    Kandorix_IStuffDPF dpf;
    if (c == 3) dpf.SetPassword(kPw, kPwLen);
    int h = dpf.Open(p.c_str());
    std::vector<std::string> names;
    for (int i = 0; i < kBlocks; ++i) names.push_back(BlockName(i));
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            DPF_BlockData b;
            if (dpf.LoadBlock(h, "IMG", names[i].c_str(), &b) != (int)kBlockSize) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(b.data);
            dpf.FreeBlock(&b);
        }
    }
    dpf.Close(h);
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

// Reference for mode 1: the same stored bytes read with one pread each into a new buffer.
void BM_Ref_PlainRead(benchmark::State& state) {
    std::string p = Archive(1);
    int fd = open(p.c_str(), O_RDONLY);
    for (auto _ : state) {
        int64_t pos = kDPFFirstBlock;
        for (int i = 0; i < kBlocks; ++i) {
            char* buf = new char[kBlockSize];
            if (pread(fd, buf, kBlockSize, pos + kDPFBlockPrefix) != (ssize_t)kBlockSize) state.SkipWithError("read");
            benchmark::DoNotOptimize(buf);
            delete[] buf;
            pos += kDPFBlockPrefix + (int64_t)kBlockSize;
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

// Reference for mode 0: UCL's decompression of the same blocks from memory.
void BM_Ref_UCLDecompress(benchmark::State& state) {
    Setup();
    std::vector<std::string> packed;
    for (int i = 0; i < kBlocks; ++i) {
        const std::string& b = Data().blocks[i];
        std::string out(b.size() + b.size() / 8 + 256, 0);
        ucl_uint n = 0;
        ucl_nrv2b_99_compress((const ucl_bytep)b.data(), b.size(), (ucl_bytep)&out[0], &n, 0, 6, 0, 0);
        out.resize(n);
        packed.push_back(out);
    }
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            char* buf = new char[kBlockSize];
            ucl_uint n = kBlockSize;
            ucl_nrv2b_decompress_safe_8((const ucl_bytep)packed[i].data(), packed[i].size(), (ucl_bytep)buf, &n, 0);
            benchmark::DoNotOptimize(buf);
            delete[] buf;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

// Reference: the same data as zip members (stored or deflated), each read by name.
void BM_Zip_LoadAll(benchmark::State& state) {
    bool deflate = state.range(0) != 0;
    std::string p = Zip(deflate);
    std::vector<std::string> names;
    for (int i = 0; i < kBlocks; ++i) names.push_back(BlockName(i));
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            zip_file_t* f = zip_fopen(z, names[i].c_str(), 0);
            char* buf = new char[kBlockSize];
            if (!f || zip_fread(f, buf, kBlockSize) != (zip_int64_t)kBlockSize) state.SkipWithError("zip read");
            benchmark::DoNotOptimize(buf);
            delete[] buf;
            if (f) zip_fclose(f);
        }
    }
    zip_close(z);
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

// Reference: opening the zip (its central directory; zip has no whole-file check).
void BM_Zip_Open(benchmark::State& state) {
    std::string p = Zip(false);
    for (auto _ : state) {
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
        benchmark::DoNotOptimize(z);
        zip_close(z);
    }
}

// ---------------------------------------------------------------------------
// Adding blocks and compaction
// ---------------------------------------------------------------------------
void BM_DPF_AddBlocks(benchmark::State& state) {
    Setup();
    int mode = (int)state.range(0);
    std::string p = FileIn("add.dpf");
    mkdir(kDir, 0700);
    Data();
    for (auto _ : state) {
        Kandorix_IStuffDPF dpf;
        int h = dpf.Create(p.c_str());
        for (int i = 0; i < kBlocks; ++i) AddBlock(dpf, h, i, mode, Data().blocks[i]);
        dpf.Close(h);
    }
    unlink(p.c_str());
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

// Reference for adding: writing the same bytes to a new file.
void BM_Ref_PlainWrite(benchmark::State& state) {
    std::string p = FileIn("write.bin");
    mkdir(kDir, 0700);
    Data();
    for (auto _ : state) {
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < kBlocks; ++i)
            if (write(fd, Data().blocks[i].data(), kBlockSize) != (ssize_t)kBlockSize) state.SkipWithError("write");
        close(fd);
    }
    unlink(p.c_str());
    state.SetBytesProcessed(state.iterations() * kBlocks * (int64_t)kBlockSize);
}

void BM_DPF_Compact(benchmark::State& state) {
    Setup();
    std::string p = FileIn("compact.dpf");
    mkdir(kDir, 0700);
    for (auto _ : state) {
        state.PauseTiming();
        Kandorix_IStuffDPF dpf;
        int h = dpf.Create(p.c_str());
        for (int i = 0; i < kCompactBlocks; ++i) AddBlock(dpf, h, i, 1, Data().blocks[i]);
        for (int i = 0; i < kCompactBlocks; i += 2) {
            DPF_BlockData b;
            memset(&b, 0, sizeof(b));
            CopyBounded(b.name, BlockName(i).c_str(), sizeof(b.name));
            strcpy(b.type, "IMG");
            dpf.Delete(h, &b);
        }
        dpf.Close(h);
        state.ResumeTiming();
        if (dpf.Compact(p.c_str()) != 1) state.SkipWithError("compact failed");
    }
    unlink(p.c_str());
}

}  // namespace

BENCHMARK(BM_DPF_Open)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_ReadAndZlibCRC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DPF_LoadAll)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_UCLDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_LoadAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DPF_AddBlocks)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_PlainWrite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DPF_Compact)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
