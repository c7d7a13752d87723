// SPDX-License-Identifier: MIT
// quendel-patch: the patch path for scripts and machines without a desktop.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/help.h"
#include "cli/image_report.h"
#include "cpu/cpu_probe.h"
#include "files/file_system.h"
#include "image/image_checks.h"
#include "image/messages.h"
#include "image/report_text.h"
#include "patch/apply.h"
#include "patch/rewriter.h"
#include "patch/routines/routines.h"
#include "quendel_version.h"

namespace {

using quendel::ApplyStatus;
using quendel::MessageKind;

constexpr const char* kProgram = "quendel-patch";
constexpr const char* kVersion = "quendel-patch " QUENDEL_VERSION;

// Exit statuses scripts can rely on.
constexpr int kExitPatched = 0;
// Also returned for RepackRefused, and by --check when applying would fail.
constexpr int kExitNoSignature = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIoFailure = 3;

using quendel::messages::hex;

// A file name may hold a newline, a carriage return or an escape sequence:
// every line printed escapes control bytes as module names do, so no name can
// forge a status line or drive the terminal; a name in UTF-8 reads as typed.
void say_error(const std::string& text) {
    // The whole text is escaped, not only the names in it, so every error line is safe to print.
    std::cerr << kProgram << ": " << quendel::printable_file_name(text) << '\n';
}

using quendel::divider_name;

// An empty reason leaves the text bare; otherwise it reads "text (reason)".
std::string with_reason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ")";
}

// True when OUTPUT names standard output: the image goes there, so every
// status line must go to standard error instead.
bool output_is_stdout(const std::string& output) {
    quendel::FileSystem& files = quendel::system_file_system();
    // When standard output has no FILE, only "-" counts. Otherwise a path whose status matches
    // standard output's file also counts, so the image does not mix with status lines there.
    std::FILE* standard_output = files.standard_output().file;
    return output == "-" ||
           (standard_output != nullptr && files.status(output).same_file(files.status(standard_output)));
}

// Set once the output holds the patched image: a failure after that must not
// say that nothing was patched.
bool g_output_written = false;

// Installs interrupt handling, runs apply_divider with messages buffered, prints them, then prints
// the outcome line and report and maps the status to an exit code.
int run_apply(const std::string& label, const std::string& input, const std::string& output, bool repack) {
    // The option's check let only the table's labels through.
    const quendel::DividerSetting& row = *quendel::find_divider_setting(label.c_str());
    std::ostream& status = output_is_stdout(output) ? std::cerr : std::cout;
    // Installed before the copy starts; options.cancel hands the flag to apply_divider so it can
    // stop and remove its partial output.
    const std::atomic<int>* interrupted = quendel::catch_interrupts();
    // Held until the command returns, so a failure can carry the system's reason.
    std::vector<std::pair<std::string, MessageKind>> messages;
    quendel::ApplyOptions options;
    options.cancel = interrupted;
    options.standard_streams = true;
    options.any_input_kind = true;
    options.repack = repack;
    const quendel::ApplyResult result = quendel::apply_divider(
        input, output, row,
        [&messages](const std::string& text, MessageKind kind) { messages.emplace_back(text, kind); }, options);
    // Read by main's out-of-memory handler to tell whether the image already reached OUTPUT.
    g_output_written = result.status == ApplyStatus::Patched;
    if (g_output_written) quendel::outlive_closed_streams();
    for (const auto& [text, kind] : messages) {
        if (kind == MessageKind::Information) {
            status << quendel::printable_file_name(text) << '\n';
        } else {
            // Every message that is not Information goes to standard error with the system's
            // reason attached.
            say_error(with_reason(text, result.reason));
        }
    }
    const quendel::ImageAnalysis* analysis = result.report.analysis.get();
    // A routine found only inside a module gets the --repack hint; otherwise the report's reason
    // is printed, if it has one.
    if (result.status == ApplyStatus::SignatureNotFound) {
        if (analysis != nullptr && analysis->routine_module() >= 0) {
            say_error(quendel::repack_hint(*analysis, static_cast<std::size_t>(analysis->routine_module())));
        } else if (const std::string reason = quendel::not_found_reason(result.report); !reason.empty()) {
            say_error(reason);
        }
    }

    // An interrupt takes precedence only over an outcome that did not patch: once Patched, the
    // output is in place and is reported as such. A SIGINT of 2 exits with 130.
    if (*interrupted != 0 && result.status != ApplyStatus::Patched) {
        say_error(quendel::messages::kInterrupted);
        return 128 + *interrupted;
    }
    switch (result.status) {
        case ApplyStatus::Patched: {
            const quendel::RoutineHit& hit = result.hit;
            // Inside a module, the offset is one of its unpacked data.
            const std::string where = result.report.repack && result.report.repack->in_module
                                          ? "unpacked offset " + hex(hit.offset) + " of module \"" +
                                                quendel::printable_name(result.report.repack->name) + "\""
                                          : "offset " + hex(hit.offset);
            // repatch means the image already held a replacement routine. Its old divider comes
            // from the routine's two indices; when it equals the label asked for, the message says
            // so instead of "changed".
            if (!hit.repatch) {
                status << "Routine replaced at " << where << '\n';
            } else {
                const std::string before = divider_name(hit.first_index, hit.second_index);
                if (before == label) {
                    status << "Divider was already " << label << " at " << where << '\n';
                } else {
                    status << "Divider changed from " << before << " to " << label << " at " << where << '\n';
                }
            }
            // The report follows the outcome line on the same stream, and the stream is flushed
            // before the status is returned.
            quendel::print_apply_report(status, result.report);
            status.flush();
            return kExitPatched;
        }
        case ApplyStatus::SignatureNotFound:
        case ApplyStatus::RepackRefused:
            return kExitNoSignature;
        case ApplyStatus::Refused:
        case ApplyStatus::UnknownLabel:
            return kExitUsage;
        case ApplyStatus::ReadFailed:
        case ApplyStatus::WriteFailed:
            return kExitIoFailure;
        case ApplyStatus::Interrupted:
            return 128 + SIGINT;  // only a signal raises the flag, so not reached
    }
    // Reached only for a status outside the enumerators above.
    return kExitIoFailure;
}

int run_check(const std::string& name) {
    // Escaped once, for every line; the raw name is still what gets opened.
    const std::string input = quendel::printable_file_name(name);  // as every line shows it
    std::string reason;
    quendel::ApplyOptions options;
    options.standard_streams = true;
    options.any_input_kind = true;
    // standard_streams lets "-" name standard input; a null result is a usage error with the
    // system's reason.
    std::FILE* file = quendel::open_image(quendel::system_file_system(), name, options, reason);
    if (file == nullptr) {
        say_error(with_reason(quendel::messages::with_name(quendel::messages::kCantOpen, input), reason));
        return kExitUsage;
    }
    std::vector<std::uint8_t> image;
    // Scans the whole file, keeping its bytes in image only up to kLargestCheckedImage.
    const quendel::ImageScan scan =
        quendel::scan_image(file, quendel::kDefaultBlockSize, &image, quendel::kLargestCheckedImage);
    // ferror and errno are read before fclose, which could change errno.
    reason = std::ferror(file) ? std::strerror(errno) : "";
    std::fclose(file);
    if (scan.read_error) {
        say_error(with_reason(quendel::messages::with_name(quendel::messages::kCantReadToCheck, input), reason));
        return kExitIoFailure;
    }

    // A ZIP, gzip or LHA archive is refused with exit 2 before any routine line is printed.
    const std::shared_ptr<const quendel::ImageAnalysis> analysis = quendel::analyse_kept(image, scan);
    if (analysis != nullptr) {
        const std::string kind = quendel::archive_kind(*analysis, image.data());
        if (!kind.empty()) {
            say_error(input + " is " + kind + ", not a BIOS image: unpack it first");
            return kExitUsage;
        }
    }
    // A routine an earlier --repack patched inside a module: checked as one in the raw bytes is.
    const int holder = analysis != nullptr ? analysis->routine_module() : -1;
    const quendel::ModuleContents* inside =
        holder >= 0 && !scan.patchable() ? &analysis->contents[static_cast<std::size_t>(holder)] : nullptr;
    const std::string module =
        inside != nullptr
            ? "module " + quendel::module_title(analysis->layout.modules[static_cast<std::size_t>(holder)]) +
                  " at unpacked offset " + hex(inside->hit.offset)
            : "";
    if (scan.signature_count > 0) {
        std::cout << input << ": search routine at " << hex(scan.first_signature);
        if (scan.signature_count > 1) {
            std::cout << ", " << scan.signature_count << " in all (only the first is ever replaced)";
        }
        std::cout << '\n';
    } else {
        std::cout << input << ": search routine not found\n";
    }
    // A raw replacement routine is reported first; failing that, one inside a module that an
    // earlier --repack patched.
    if (scan.has_replacement) {
        std::cout << input << ": replacement routine at " << hex(scan.first_replacement) << ", divider "
                  << divider_name(scan.first_index, scan.second_index) << '\n';
    } else if (inside != nullptr && inside->hit.repatch) {
        std::cout << input << ": replacement routine inside " << module << ", divider "
                  << divider_name(inside->hit.first_index, inside->hit.second_index) << '\n';
    } else {
        std::cout << input << ": no replacement routine\n";
    }
    // The verdict is chosen in order: a replacement inside a module, a raw replacement, a raw
    // search routine, and otherwise none.
    if (inside != nullptr && inside->hit.repatch) {
        std::cout << input
                  << ": can be patched with --repack: applying changes the divider of the replacement routine inside "
                  << module << '\n';
    } else if (scan.repatch()) {
        std::cout << input << ": can be patched: applying changes the divider of the replacement routine at "
                  << hex(scan.first_replacement) << '\n';
    } else if (scan.patchable()) {
        std::cout << input << ": can be patched: applying replaces the search routine at " << hex(scan.first_signature)
                  << '\n';
    } else {
        std::cout << input << ": cannot be patched: applying would fail";
        if (analysis != nullptr && analysis->routine_module() >= 0)
            std::cout << "; --repack patches the routine inside a module";
        std::cout << '\n';
    }
    if (analysis != nullptr) {
        for (const std::string& line : quendel::routine_copies_lines(*analysis))
            std::cout << input << ": " << line << '\n';
    }
    // Sum, layout, checksum and per-divider lines follow the routine lines, even when analysis is
    // nullptr (one line saying the image was too large).
    quendel::print_image_checks(std::cout, input, image, scan, analysis);
    const std::string size_warning = quendel::size_warning(scan.size);
    if (!size_warning.empty()) std::cout << input << ": warning: " << size_warning << '\n';
    // Exit 0 when applying would succeed: raw bytes patchable, or a module already holding a
    // replacement. A search routine found only inside a module exits 1, as the footer states.
    return scan.patchable() || (inside != nullptr && inside->hit.repatch) ? kExitPatched : kExitNoSignature;
}

// The dialog's processor panel, one value a line after its label.
int run_cpu() {
    // Each value appears after its label as the dialog shows it; the exit status is always 0.
    const quendel::CpuPanelTexts panel = quendel::cpu_panel_texts(quendel::cpu_probe());
    std::cout << panel.brand << "\nSpeed : " << panel.speed << "\nL1 Inst Cache: " << panel.l1_code
              << "\nL1 Data Cache: " << panel.l1_data << "\nL2 Cache " << panel.l2 << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    quendel::reserve_standard_streams();
    // Switched to binary before anything is printed, so even the first line reaches the stream
    // unchanged.
    quendel::binary_standard_streams();
    std::vector<std::string> arguments;
    std::size_t bad = 0;
    // bad counts from argv[0] as 0, so "argument 1" is the first one the user typed.
    if (!quendel::utf8_arguments(argc, argv, arguments, bad)) {
        // A look-alike of the name could be another file: nothing is opened.
        say_error("argument " + std::to_string(bad) + " holds characters that cannot be used exactly");
        return kExitUsage;
    }
    // The pointers point into the strings held by arguments, which must stay unchanged while CLI11
    // parses them.
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    std::vector<std::string> labels;
    std::string choices;  // "1/2, 2/5 or 1/3"
    for (const quendel::DividerSetting& row : quendel::kDividerSettings) {
        // Separators go before each label after the first: " or " before the last, ", " otherwise.
        // With three rows this gives "1/2, 2/5 or 1/3".
        if (!labels.empty()) choices += &row == &quendel::kDividerSettings.back() ? " or " : ", ";
        labels.emplace_back(row.label);
        choices += row.label;
    }

    CLI::App app{
        "Write a copy of an Athlon board's BIOS image whose L2 cache divider is fixed.\n"
        "\n"
        "Copies INPUT to OUTPUT byte for byte and replaces the first occurrence of the\n"
        "BIOS routine that looks the divider up in a table with one that selects\n"
        "divider D. INPUT is never modified; OUTPUT only ever receives a completely\n"
        "patched image. INPUT may be - for standard input, OUTPUT - for standard\n"
        "output.\n"
        "\n"
        "--check writes nothing. It prints where the first original routine is and how\n"
        "many there are (only the first is replaced), where the replacement routine is\n"
        "and its divider if the image already holds one, and what applying would do.\n"
        "It then prints the image's 8-bit sum, whether the routine lies in an LHA\n"
        "module and whether that module's header and CRC-16 check out, each as it is\n"
        "now and after each divider's patch, with a warning for every check the patch\n"
        "would break. Applying prints those warnings after \"Patch applied\". Without\n"
        "--repack nothing beyond the 22 bytes is ever changed to mend them.\n"
        "\n"
        "Most BIOS images keep their code in compressed LHA modules. --check unpacks\n"
        "each, checks its CRC-16 and looks for the routine inside; it names the module\n"
        "and offset where it is, and the image checksum where the image shows one.\n"
        "--repack patches the routine there: the module is unpacked, patched, packed\n"
        "again by the same method, its header made right, the modules after it moved,\n"
        "and every sum the image keeps of itself mended in turn: the module's sum byte,\n"
        "the image checksum, and the decompression block's sum that the boot block\n"
        "checks. Before OUTPUT receives anything, the patched module is unpacked from\n"
        "the new bytes and must give what it held with only the 22 bytes changed, every\n"
        "other module must be byte for byte as it was, and every sum must hold; an image\n"
        "with a boot-block sum Quendel cannot find is refused. Whether a board checks\n"
        "more cannot be known from here.\n"
        "\n"
        "A ZIP, gzip or LHA archive holding an image is refused: unpack it first.",
        kProgram};
    app.formatter(std::make_shared<quendel::HelpFormatter>());
    // With no name this removes CLI11's default help flag; it is added back below with this
    // program's own wording.
    app.set_help_flag();
    std::string divider;
    bool check = false;
    bool repack = false;
    bool cpu = false;
    std::vector<std::string> files;
    auto* divider_option = app.add_option("-d,--divider", divider, "fix the L2 cache divider at D: " + choices)
                               ->check(CLI::IsMember(labels))
                               ->option_text("D");
    auto* check_option = app.add_flag("-c,--check", check, "tell what patching INPUT would do; write nothing");
    auto* repack_option = app.add_flag("--repack", repack, "patch the routine where it is, also inside an LHA module");
    // --repack needs --divider, and --divider excludes --check, so --check --repack is refused as
    // well. --cpu excludes both.
    repack_option->needs(divider_option);
    auto* cpu_option = app.add_flag("--cpu", cpu, "show this processor as the dialog's panel does");
    divider_option->excludes(check_option);
    cpu_option->excludes(divider_option)->excludes(check_option);
    // Positionals are all collected here; how many each mode takes is checked after parsing.
    app.add_option("files", files);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", kVersion, "print the version and exit");
    app.footer(
        "Exit status:\n"
        "  0      patched; with --check: applying would succeed\n"
        "  1      the routine is not in the image's raw bytes; with --repack: not\n"
        "         anywhere, or its module cannot be packed again\n"
        "  2      usage error, refused name, or a file that cannot be opened\n"
        "  3      read or write failure\n"
        "  128+N  interrupted by signal N\n"
        "\n"
        "Examples:\n"
        "  $ quendel-patch --divider 2/5 original.bin patched.bin\n"
        "  $ quendel-patch --check patched.bin\n"
        "  $ unzip -p bios.zip | quendel-patch --divider 1/3 - patched.bin");

    // The per-mode file counts are thrown as CLI11 errors, so they reach the same ParseError
    // handler: message, usage lines, exit 2. Running with no option at all gives the
    // RequiredError.
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        if (cpu && !files.empty()) throw CLI::ValidationError("--cpu takes no files");
        if (check && files.size() != 1) throw CLI::ValidationError("--check takes one INPUT");
        if (!cpu && !check && divider.empty()) throw CLI::RequiredError("--divider or --check");
        if (!cpu && !check && files.size() != 2) throw CLI::ValidationError("--divider takes INPUT and OUTPUT");
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << kVersion << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        say_error(error.what());
        std::cerr << quendel::kUsage << "Try '" << kProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    try {
        if (cpu) return run_cpu();
        // files[0] and files[1] exist because the checks after parsing enforced the counts.
        return check ? run_check(files[0]) : run_apply(divider, files[0], files[1], repack);
    } catch (const std::bad_alloc&) {
        say_error(with_reason(g_output_written ? "Out of memory after the patched image was written."
                                               : "Out of memory; nothing was patched.",
                              std::strerror(ENOMEM)));
        return kExitIoFailure;
    }
}
