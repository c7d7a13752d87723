// SPDX-License-Identifier: MIT
#pragma once
// What every dialog test starts and ends with, on every backend: a processor
// that gives the placeholders, message boxes recorded instead of shown, and
// nothing left unlooked-at when the test ends.

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/test_driver.h"
#include "tests/fake_cpu.h"

namespace afx_test {
inline bool operator==(const MessageBoxRecord& a, const MessageBoxRecord& b) {
    return a.text == b.text && a.type == b.type && a.caption == b.caption;
}
inline std::ostream& operator<<(std::ostream& out, const MessageBoxRecord& r) {
    return out << '"' << r.text << "\" type " << r.type << " caption \"" << r.caption << '"';
}
}  // namespace afx_test

class DialogTest : public ::testing::Test {
protected:
    quendel::test::FakeCpu cpu = quendel::test::intel_cpu();

    void SetUp() override {
        quendel::cpu_set_ops(&cpu);
        afx_test::record_message_boxes(true);
    }

    void TearDown() override {
        quendel::cpu_set_ops(nullptr);
        afx_test::record_message_boxes(false);
        EXPECT_TRUE(afx_test::take_message_boxes().empty()) << "message boxes the test did not look at";
        EXPECT_EQ(afx_test::pending_file_dialog_answers(), 0u) << "file dialog answers the test did not use";
        afx_test::forget_file_dialog_answers();
        EXPECT_EQ(afx_test::pending_yes_no_answers(), 0u) << "Yes/No answers the test did not use";
        afx_test::forget_yes_no_answers();
    }

    static afx_test::MessageBoxRecord box(const std::string& text, UINT type) {
        return {text, type, AfxGetApp()->m_pszAppName.str()};
    }
    static std::vector<afx_test::MessageBoxRecord> boxes(std::initializer_list<afx_test::MessageBoxRecord> list) {
        return list;
    }
};
