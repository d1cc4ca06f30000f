// What the processor can do with the AVX-512 group's instructions: each
// one's throughput (eight independent copies a step), pairs of them mixed
// (whether they share pipes) and latency (a chain through one register), in
// cycles, against a chain of dependent scalar adds (one a cycle). The
// figures behind "What bounds AVX-512 now" in doc/performance.md. x86-64
// with the encoder's AVX-512 (BW, CD, VBMI, VBMI2, VNNI, GFNI); pin it to a
// core:
//
//   taskset -c 3 build/bench/benchmarks/avx512_costs
#include <chrono>
#include <cstdio>

namespace {

using loop = void (*)(long steps);

// Seconds a step of `body` takes, the best of three runs of `steps` steps.
double seconds_per_step(loop body, long steps)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body(steps);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = seconds < best ? seconds : best;
    }
    return best / static_cast<double>(steps);
}

// Eight dependent adds a step, the chain carried from step to step.
void scalar_adds(long steps)
{
    long x = 0;
    for (long i = 0; i < steps; ++i) {
        __asm__ volatile("add $1,%0\n add $1,%0\n add $1,%0\n add $1,%0\n"
                         "add $1,%0\n add $1,%0\n add $1,%0\n add $1,%0\n"
                         : "+r"(x));
    }
}

// The measured loops name mask registers, which only AVX-512 code may: built
// for it, and run only after the processor's check in main().
#pragma GCC push_options
#pragma GCC target("avx512f")

#define QOIFY_STR(x) #x
#define QOIFY_EIGHT(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
#define QOIFY_MIXED(A, B) A(1) B(2) A(3) B(4) A(5) B(6) A(7) B(8)
#define QOIFY_CHAIN(text) text text text text text text text text
#define QOIFY_CLOBBERS                                                                                       \
    "rax", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "k1", "k2", "k3"
// A loop of steps of `text`: a register that a chain runs through stays the
// chain's from one step to the next (the compiler leaves it alone).
#define QOIFY_LOOP(text)                                                                                     \
    [](long steps) {                                                                                         \
        for (long i = 0; i < steps; ++i) {                                                                   \
            __asm__ volatile(text ::: QOIFY_CLOBBERS);                                                       \
        }                                                                                                    \
    }

// Each writes register i (or mask 2) from zmm0 and zmm9, which never change.
#define PERMB(i) "vpermb %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define PERMI2B(i) "vpermi2b %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define PERMD(i) "vpermd %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define PSHUFB(i) "vpshufb %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define ALIGND(i) "valignd $15, %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define GF2P8(i) "vgf2p8affineqb $0, %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define DPBUSD(i) "vpdpbusd %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define COMPRESSB(i) "vpcompressb %%zmm0, %%zmm" QOIFY_STR(i) "%{%%k1%}%{z%}\n"
#define CONFLICTD(i) "vpconflictd %%zmm0, %%zmm" QOIFY_STR(i) "\n"
#define LZCNTD(i) "vplzcntd %%zmm0, %%zmm" QOIFY_STR(i) "\n"
#define SLLVQ(i) "vpsllvq %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define ADDB(i) "vpaddb %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "\n"
#define BLENDD(i) "vpblendmd %%zmm0, %%zmm9, %%zmm" QOIFY_STR(i) "%{%%k1%}\n"
#define TESTMB(i) "vptestmb %%zmm0, %%zmm9, %%k2\n"
#define CMPEQD(i) "vpcmpeqd %%zmm0, %%zmm9, %%k2\n"
#define KORW(i) "korw %%k1, %%k3, %%k2\n"

struct measured {
    const char* name;
    loop body;
};

const measured throughputs[] = {
    {"vpermb", QOIFY_LOOP(QOIFY_EIGHT(PERMB))},
    {"vpermi2b (merges into its register)", QOIFY_LOOP(QOIFY_EIGHT(PERMI2B))},
    {"vpermd", QOIFY_LOOP(QOIFY_EIGHT(PERMD))},
    {"vpshufb", QOIFY_LOOP(QOIFY_EIGHT(PSHUFB))},
    {"valignd", QOIFY_LOOP(QOIFY_EIGHT(ALIGND))},
    {"vgf2p8affineqb", QOIFY_LOOP(QOIFY_EIGHT(GF2P8))},
    {"vpdpbusd (adds into its register)", QOIFY_LOOP(QOIFY_EIGHT(DPBUSD))},
    {"vpcompressb", QOIFY_LOOP(QOIFY_EIGHT(COMPRESSB))},
    {"vpconflictd", QOIFY_LOOP(QOIFY_EIGHT(CONFLICTD))},
    {"vplzcntd", QOIFY_LOOP(QOIFY_EIGHT(LZCNTD))},
    {"vpsllvq", QOIFY_LOOP(QOIFY_EIGHT(SLLVQ))},
    {"vpaddb", QOIFY_LOOP(QOIFY_EIGHT(ADDB))},
    {"vpblendmd", QOIFY_LOOP(QOIFY_EIGHT(BLENDD))},
    {"vptestmb (to a mask)", QOIFY_LOOP(QOIFY_EIGHT(TESTMB))},
    {"vpcmpeqd (to a mask)", QOIFY_LOOP(QOIFY_EIGHT(CMPEQD))},
    {"korw", QOIFY_LOOP(QOIFY_EIGHT(KORW))},
    {"vpermb + vgf2p8affineqb", QOIFY_LOOP(QOIFY_MIXED(PERMB, GF2P8))},
    {"vpermb + vpdpbusd", QOIFY_LOOP(QOIFY_MIXED(PERMB, DPBUSD))},
    {"vpermb + vptestmb", QOIFY_LOOP(QOIFY_MIXED(PERMB, TESTMB))},
    {"vpermb + vpcmpeqd", QOIFY_LOOP(QOIFY_MIXED(PERMB, CMPEQD))},
    {"vpermb + vpcompressb", QOIFY_LOOP(QOIFY_MIXED(PERMB, COMPRESSB))},
    {"vpermb + vpconflictd", QOIFY_LOOP(QOIFY_MIXED(PERMB, CONFLICTD))},
    {"vpermb + vplzcntd", QOIFY_LOOP(QOIFY_MIXED(PERMB, LZCNTD))},
    {"vpermb + vpsllvq", QOIFY_LOOP(QOIFY_MIXED(PERMB, SLLVQ))},
    {"vpermb + vpaddb", QOIFY_LOOP(QOIFY_MIXED(PERMB, ADDB))},
    {"vpermb + korw", QOIFY_LOOP(QOIFY_MIXED(PERMB, KORW))},
    {"vptestmb + korw", QOIFY_LOOP(QOIFY_MIXED(TESTMB, KORW))},
};

const measured latencies[] = {
    {"vpermb", QOIFY_LOOP(QOIFY_CHAIN("vpermb %%zmm1, %%zmm9, %%zmm1\n"))},
    {"vpermi2b", QOIFY_LOOP(QOIFY_CHAIN("vpermi2b %%zmm9, %%zmm0, %%zmm1\n"))},
    {"vpermd", QOIFY_LOOP(QOIFY_CHAIN("vpermd %%zmm1, %%zmm9, %%zmm1\n"))},
    {"valignd", QOIFY_LOOP(QOIFY_CHAIN("valignd $15, %%zmm1, %%zmm9, %%zmm1\n"))},
    {"vpshufb", QOIFY_LOOP(QOIFY_CHAIN("vpshufb %%zmm1, %%zmm9, %%zmm1\n"))},
    {"vpdpbusd", QOIFY_LOOP(QOIFY_CHAIN("vpdpbusd %%zmm1, %%zmm9, %%zmm1\n"))},
    {"vgf2p8affineqb", QOIFY_LOOP(QOIFY_CHAIN("vgf2p8affineqb $0, %%zmm9, %%zmm1, %%zmm1\n"))},
    {"vpconflictd", QOIFY_LOOP(QOIFY_CHAIN("vpconflictd %%zmm1, %%zmm1\n"))},
    {"vplzcntd", QOIFY_LOOP(QOIFY_CHAIN("vplzcntd %%zmm1, %%zmm1\n"))},
    {"vpcompressb", QOIFY_LOOP(QOIFY_CHAIN("vpcompressb %%zmm1, %%zmm1%{%%k1%}%{z%}\n"))},
    {"vpaddd", QOIFY_LOOP(QOIFY_CHAIN("vpaddd %%zmm1, %%zmm9, %%zmm1\n"))},
    {"vpblendmd", QOIFY_LOOP(QOIFY_CHAIN("vpblendmd %%zmm9, %%zmm1, %%zmm1%{%%k1%}\n"))},
    {"vpcmpeqd to a mask + a blend by it",
     QOIFY_LOOP(QOIFY_CHAIN("vpcmpeqd %%zmm1, %%zmm9, %%k2\n vpblendmd %%zmm9, %%zmm1, %%zmm1%{%%k2%}\n"))},
    {"a mask to a register and back", QOIFY_LOOP(QOIFY_CHAIN("kmovq %%k1, %%rax\n kmovq %%rax, %%k1\n"))},
};

// Inputs: zmm0 all ones, zmm1 and zmm9 zero, k1 and k3 every other lane.
void set_inputs()
{
    __asm__ volatile("vpternlogd $0xff, %%zmm0, %%zmm0, %%zmm0\n vpxord %%zmm1, %%zmm1, %%zmm1\n"
                     "vpxord %%zmm9, %%zmm9, %%zmm9\n movq $0x5555, %%rax\n kmovq %%rax, %%k1\n"
                     "kmovq %%rax, %%k3\n" ::
                         : QOIFY_CLOBBERS);
}

#pragma GCC pop_options

} // namespace

int main()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512cd") ||
        !__builtin_cpu_supports("avx512vbmi2") || !__builtin_cpu_supports("avx512vnni") ||
        !__builtin_cpu_supports("gfni")) {
        std::fprintf(stderr, "avx512_costs: this processor lacks the AVX-512 the encoder uses\n");
        return 1;
    }
    set_inputs();
    constexpr long steps = 20000000;
    const double cycle = seconds_per_step(scalar_adds, steps) / 8;
    std::printf("a cycle: %.3f ns (%.2f GHz by a chain of dependent adds)\n\n", cycle * 1e9, 1e-9 / cycle);
    std::printf("throughput, cycles an instruction (eight independent a step):\n");
    for (const measured& m : throughputs) {
        std::printf("  %-40s %.2f\n", m.name, seconds_per_step(m.body, steps) / 8 / cycle);
    }
    std::printf("\nlatency, cycles (a chain of eight a step):\n");
    for (const measured& m : latencies) {
        std::printf("  %-40s %.2f\n", m.name, seconds_per_step(m.body, steps / 4) / 8 / cycle);
    }
    return 0;
}
