/* SPDX-License-Identifier: MIT
 *
 * Does an i386 emulator give each thread its own thread-local GDT slots, as
 * the Linux kernel does? 32-bit Wine keeps each thread's TEB behind one such
 * slot, set by every thread with set_thread_area. An emulator with one GDT for
 * the whole process hands the main thread the last thread's TEB as soon as it
 * reloads its selector (as it does on every return from a signal handler):
 * Wine then hangs or crashes.
 *
 * The main thread points a slot at its own marker and loads it into %fs; a
 * second thread points the same slot at another marker. The main thread then
 * reloads %fs and reads which marker it sees. Exit status 0 when it sees its
 * own, 1 when it sees the other thread's, 2 when a call fails.
 *
 * Freestanding, with raw system calls, so that it builds with any x86 gcc and
 * binutils (gcc -m32 -ffreestanding -nostdlib -static), without a 32-bit C
 * library.
 */

#define SYS_exit 1
#define SYS_write 4
#define SYS_clone 120
#define SYS_sched_yield 158
#define SYS_set_thread_area 243
#define SYS_exit_group 252

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400
#define CLONE_SIGHAND 0x00000800
#define CLONE_THREAD 0x00010000
#define CLONE_SYSVSEM 0x00040000

struct user_desc {
    unsigned int entry_number;
    unsigned int base_addr;
    unsigned int limit;
    unsigned int seg_32bit : 1;
    unsigned int contents : 2;
    unsigned int read_exec_only : 1;
    unsigned int limit_in_pages : 1;
    unsigned int seg_not_present : 1;
    unsigned int useable : 1;
};

static long syscall3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

static void say(const char* text) {
    long length = 0;
    while (text[length] != 0) ++length;
    syscall3(SYS_write, 1, (long)text, length);
}

static void say_number(unsigned int n) {
    char digits[12];
    int at = sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    say(digits + at);
}

static __attribute__((noreturn)) void finish(int status) {
    syscall3(SYS_exit_group, status, 0, 0);
    for (;;) {
    }
}

/* What each thread's slot points at: the first word tells whose it is. */
static const unsigned int main_marker = 0x4d41494e;   /* "MAIN" */
static const unsigned int thread_marker = 0x54485244; /* "THRD" */

static volatile unsigned int slot;
static volatile int thread_state; /* 1: its slot is set, 2: it failed */
static unsigned char thread_stack[16384] __attribute__((aligned(16)));

static int point_slot(unsigned int entry, const unsigned int* base, unsigned int* assigned) {
    struct user_desc desc;
    desc.entry_number = entry;
    desc.base_addr = (unsigned int)base;
    desc.limit = 0xfffff;
    desc.seg_32bit = 1;
    desc.contents = 0;
    desc.read_exec_only = 0;
    desc.limit_in_pages = 1;
    desc.seg_not_present = 0;
    desc.useable = 1;
    if (syscall3(SYS_set_thread_area, (long)&desc, 0, 0) != 0) return 0;
    *assigned = desc.entry_number;
    return 1;
}

static unsigned int read_through_fs(unsigned int selector) {
    unsigned int value;
    __asm__ volatile("movw %w1, %%fs\n\tmovl %%fs:0, %0" : "=r"(value) : "r"(selector) : "memory");
    return value;
}

/* The second thread: takes the main thread's slot number for its own marker,
 * as each Wine thread does for its TEB, and stays until the process ends. */
__attribute__((used, noreturn)) void gdt_slots_thread(void) {
    unsigned int assigned;
    thread_state = point_slot(slot, &thread_marker, &assigned) ? 1 : 2;
    for (;;) syscall3(SYS_sched_yield, 0, 0, 0);
}

static long start_thread(void) {
    long result;
    /* The child starts on its own stack with no frame to return to. */
    __asm__ volatile(
        "int $0x80\n\t"
        "testl %%eax, %%eax\n\t"
        "jnz 1f\n\t"
        "xorl %%ebp, %%ebp\n\t"
        "call gdt_slots_thread\n"
        "1:"
        : "=a"(result)
        : "0"(SYS_clone), "b"(CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM),
          "c"(thread_stack + sizeof thread_stack), "d"(0), "S"(0), "D"(0)
        : "memory");
    return result;
}

__attribute__((noreturn, force_align_arg_pointer)) void _start(void) {
    unsigned int assigned;
    if (!point_slot((unsigned int)-1, &main_marker, &assigned)) {
        say("set_thread_area failed on the main thread\n");
        finish(2);
    }
    slot = assigned;
    const unsigned int selector = assigned << 3 | 3;
    say("main thread: GDT slot ");
    say_number(assigned);
    say(read_through_fs(selector) == main_marker ? ", sees its own base\n" : ", sees a wrong base at once\n");

    if (start_thread() < 0) {
        say("clone failed\n");
        finish(2);
    }
    while (thread_state == 0) syscall3(SYS_sched_yield, 0, 0, 0);
    if (thread_state != 1) {
        say("set_thread_area failed on the second thread\n");
        finish(2);
    }
    say("second thread: set GDT slot ");
    say_number(slot);
    say(" to its own base\n");

    const unsigned int seen = read_through_fs(selector);
    if (seen == main_marker) {
        say("main thread after reloading %fs: sees its own base: a GDT for each thread\n");
        finish(0);
    }
    say(seen == thread_marker ? "main thread after reloading %fs: sees the second thread's base: one GDT for the "
                                "whole process\n"
                              : "main thread after reloading %fs: sees neither base\n");
    finish(1);
}
