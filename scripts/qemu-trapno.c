/* Preloaded into 32-bit Wine processes that run under qemu-i386 (see wine-env.sh).
 *
 * qemu's user-mode emulator leaves the trap number of a fault's signal context at -1. Wine decides
 * the kind of exception from that number, so every access violation of a 32-bit program would reach
 * it as an illegal instruction, and a handler waiting for an access violation (a guarded page, a
 * probe of a pointer, IsBadReadPtr) would never see one. This library wraps sigaction: for the
 * fault signals it puts its own handler in front of the program's, which fills in the trap number
 * the processor would have given from the signal's code, then calls the program's handler.
 *
 * Built without the C library's headers (the machine has no 32-bit development files):
 *   gcc -m32 -O2 -nostdlib -shared -fPIC -o qemu-trapno.so qemu-trapno.c
 * Only the i386 Linux layouts below are assumed. LD_PRELOAD is removed from the environment when
 * the library loads, so a 64-bit program started from a 32-bit one never sees a library it cannot
 * load; qemu hands it on to each 32-bit process through QEMU_SET_ENV. */

typedef unsigned int u32;

/* The kernel's i386 siginfo: signo, errno, code. */
struct linux_siginfo {
    int si_signo;
    int si_errno;
    int si_code;
};

/* The i386 ucontext: flags, link, stack (pointer, flags, size), then the general registers. */
struct linux_ucontext {
    u32 uc_flags;
    void *uc_link;
    void *ss_sp;
    int ss_flags;
    u32 ss_size;
    int gregs[19];
};
enum { REG_TRAPNO = 12, REG_ERR = 13 };

/* glibc's struct sigaction on i386: handler, mask (1024 bits), flags, restorer. */
typedef void (*info_handler)(int, struct linux_siginfo *, void *);
struct libc_sigaction {
    void *handler;
    u32 mask[32];
    int flags;
    void (*restorer)(void);
};

enum { SA_SIGINFO = 4 };
enum { SIGILL = 4, SIGTRAP = 5, SIGBUS = 7, SIGFPE = 8, SIGSEGV = 11, MAX_SIG = 32 };
enum { SEGV_MAPERR = 1, SEGV_ACCERR = 2 };
enum { FPE_INTDIV = 1, FPE_INTOVF = 2 };
enum { TRAP_BRKPT = 1, TRAP_TRACE = 2 };

extern void *dlsym(void *handle, const char *name);
extern int unsetenv(const char *name);
#define RTLD_NEXT ((void *)-1l)

typedef int (*sigaction_fn)(int, const struct libc_sigaction *, struct libc_sigaction *);

static info_handler program_handler[MAX_SIG];

static int TrapNumber(int sig, int code)
{
    switch (sig) {
    case SIGSEGV: return (code == SEGV_MAPERR || code == SEGV_ACCERR) ? 14 : 13;
    case SIGBUS: return 17;
    case SIGILL: return 6;
    case SIGFPE: return code == FPE_INTDIV ? 0 : code == FPE_INTOVF ? 4 : 16;
    case SIGTRAP: return code == TRAP_TRACE ? 1 : 3;
    default: return -1;
    }
}

static void FillTrapNumber(int sig, struct linux_siginfo *info, void *context)
{
    struct linux_ucontext *uc = (struct linux_ucontext *)context;
    if (uc && info && uc->gregs[REG_TRAPNO] == -1) {
        uc->gregs[REG_TRAPNO] = TrapNumber(sig, info->si_code);
        if (sig == SIGSEGV && uc->gregs[REG_ERR] == -1)
            uc->gregs[REG_ERR] = 0;
    }
    info_handler next = program_handler[sig];
    if (next)
        next(sig, info, context);
}

static int IsFaultSignal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static sigaction_fn NextSigaction(void)
{
    static sigaction_fn next;
    if (!next)
        next = (sigaction_fn)dlsym(RTLD_NEXT, "sigaction");
    return next;
}

__attribute__((visibility("default")))
int sigaction(int sig, const struct libc_sigaction *act, struct libc_sigaction *old)
{
    sigaction_fn next = NextSigaction();
    if (!next)
        return -1;
    if (!IsFaultSignal(sig) || sig >= MAX_SIG)
        return next(sig, act, old);

    info_handler previous = program_handler[sig];
    int rc;
    if (act && (act->flags & SA_SIGINFO) && act->handler) {
        struct libc_sigaction wrapped = *act;
        wrapped.handler = (void *)FillTrapNumber;
        rc = next(sig, &wrapped, old);
        if (rc == 0)
            program_handler[sig] = (info_handler)act->handler;
    } else {
        rc = next(sig, act, old);
        if (rc == 0 && act)
            program_handler[sig] = 0;
    }
    if (rc == 0 && old && old->handler == (void *)FillTrapNumber)
        old->handler = (void *)previous;
    return rc;
}

__attribute__((constructor)) static void ForgetPreload(void)
{
    unsetenv("LD_PRELOAD");
}
