// SPDX-License-Identifier: MIT
// quendel-patch's --help, laid out the way GNU tools lay theirs out, because
// help2man makes the man page from it: "Usage:" and "or:" lines become the
// synopsis, "Options:" and "Examples:" become sections, two spaces separate an
// option from its description.

#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quendel {

/// The three ways to call quendel-patch, each once.
inline constexpr const char* kUsage =
    "Usage: quendel-patch --divider D [--repack] INPUT OUTPUT\n"
    "  or:  quendel-patch --check INPUT\n"
    "  or:  quendel-patch --cpu\n";

/// Usage, description, one line per option, footer; no positionals list, no
/// type names, no "Excludes:" (the usage lines already say what goes together).
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(20); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        return std::string(kUsage) + make_description(app) + make_groups(app, mode) + '\n' + make_footer(app);
    }

    // "-d, --divider"; a long-only option lines up under the other long names.
    std::string make_option_name(const CLI::Option* opt, bool) const override {
        std::string name = opt->get_snames().empty() ? "    " : "-" + opt->get_snames().front() + ", ";
        if (!opt->get_lnames().empty()) name += "--" + opt->get_lnames().front();
        return name;
    }

    std::string make_option_opts(const CLI::Option* opt) const override {
        return opt->get_option_text().empty() ? std::string() : " " + opt->get_option_text();
    }
};

}  // namespace quendel
