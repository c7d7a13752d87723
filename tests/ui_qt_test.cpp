// SPDX-License-Identifier: MIT
// What only the Qt backend can show: where windows sit, what their pixels and
// fonts make of the texts, Qt's own message box and menus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>

#include "platform/common/backend.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/handles.h"
#include "platform/qt_icon_image.h"
#include "tests/ui_fixture.h"
#include "ui/BiosPatchDlg.h"

// Geometry in failure messages, not raw bytes.
inline void PrintTo(const QPoint& p, std::ostream* out) {
    *out << p.x() << ',' << p.y();
}
// A size prints as width x height, so a failure reads "366x465" rather than the object's raw
// bytes.
inline void PrintTo(const QSize& s, std::ostream* out) {
    *out << s.width() << 'x' << s.height();
}
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

namespace {

using afx_test::Key;

// Goes from the dialog's handle to the Qt widget behind it; the tests call it inside `run_modal`
// callbacks, while the dialog has a window.
QWidget* window_of(const CDialog& dialog) {
    return afx_qt::widget(dialog.GetSafeHwnd());
}

template <typename T>
T* control(const CDialog& dialog, int id) {
    // `dynamic_cast` gives nullptr when the control's widget is not a `T`. `EXPECT_NE` records
    // that with the id but does not stop the test, so the caller still receives the nullptr.
    auto* widget = dynamic_cast<T*>(afx_qt::widget(dialog.GetDlgItem(id)->GetSafeHwnd()));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

// Runs `then` as soon as a modal message box is up, inside its loop, then
// closes the box with Enter.
void when_message_box_shows(const std::function<void(QMessageBox*)>& then, int tries = 500) {
    // Polls every 10 ms by starting a new timer rather than looping, so the event loop, which is
    // the box's own modal loop once it is up, keeps running between tries. With the default 500
    // tries the search gives up after about 501 polls, near five seconds. `then` and `tries` are
    // captured by value because the timer fires after this function has returned.
    QTimer::singleShot(10, [then, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (tries > 0) return when_message_box_shows(then, tries - 1);
            ADD_FAILURE() << "no message box";
            return;
        }
        then(box);
        // `then` may already have closed the box. Otherwise Enter presses its default button and
        // ends its loop, and the call that opened it returns.
        if (box->isVisible()) QTest::keyClick(box, Qt::Key_Return);
    });
}

// What only Qt can tell: every window is gone once the test ends.
class QtDialog : public DialogTest {
protected:
    // The base checks of message boxes and pending answers come first. Flushing `DeferredDelete`
    // then deletes the windows scheduled with `deleteLater`, which would otherwise still count as
    // top-level widgets here.
    void TearDown() override {
        DialogTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
    }
};

TEST_F(QtDialog, OpensCentredOnTheScreenAndTheAboutBoxOverTheDialog) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        QWidget* window = window_of(dlg);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // A Manhattan distance of 2 leaves room for halves rounded on each axis.
        EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);
        afx_test::choose_from_system_menu("&About Quendel...", [&] {
            QWidget* about = QApplication::activeModalWidget();
            ASSERT_NE(about, nullptr);
            EXPECT_EQ(about->parentWidget(), window);
            EXPECT_LE((about->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 2);
            afx_test::press(Key::Escape);
        });
    });
}

// The frame is centred as Windows centres it, and an owner's frame the window
// manager has not reported yet (1 x 1 before it is framed) is never centred on.
TEST(DialogPlacement, CentresTheFrameOverTheOwnerOrTheWorkArea) {
    struct Case {
        const char* name;
        QSize frame;
        QRect owner_frame;
        QRect owner_client;
        QRect work_area;
        QPoint expected;
    };
    // The client rectangle is the frame less 1 pixel at the left, right and bottom and 20 at the
    // top: 329-328, 131-111, 368-366 and 486-465-20.
    const QRect main_frame(328, 111, 368, 486);
    const QRect main_client(329, 131, 366, 465);
    // Traces: the work-area centre is (512, 354), so the frame lands at 512-184 = 328 and 354-243
    // = 111. A taskbar shifts the top to 30+111 = 141. For an 11x11 frame, 50-5 = 45. Over the
    // owner's frame, 512-177 = 335 and 354-63 = 291. While the frame is 1x1 the client rectangle
    // is used instead, and its centre y of 131+232 = 363 gives 363-63 = 300.
    const Case cases[] = {
        {"no owner: the work area", {368, 486}, {}, {}, {0, 0, 1024, 708}, {328, 111}},
        {"no owner, a taskbar above", {368, 486}, {}, {}, {0, 30, 1024, 708}, {328, 141}},
        {"half sizes round down", {11, 11}, {}, {}, {0, 0, 100, 100}, {45, 45}},
        {"over the owner's frame", {355, 127}, main_frame, main_client, {0, 0, 1024, 708}, {335, 291}},
        {"owner not framed yet", {355, 127}, {328, 111, 1, 1}, main_client, {0, 0, 1024, 708}, {335, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_frame_position(c.frame, c.owner_frame, c.owner_client, c.work_area), c.expected) << c.name;
    }
}

// Buttons and a sizing border only where the template's style has them; the
// templates' own styles have neither.
TEST_F(QtDialog, WindowHintsFollowTheTemplateStyle) {
    struct Case {
        const char* name;
        DWORD style;
        bool minimize;
        bool maximize;
        bool resizable;
    };
    // The style the templates carry; each case adds one bit to it.
    constexpr DWORD kDialog = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const Case cases[] = {
        {"the templates' style", kDialog, false, false, false},
        {"minimize box", kDialog | WS_MINIMIZEBOX, true, false, false},
        {"maximize box", kDialog | WS_MAXIMIZEBOX, false, true, false},
        {"sizing border", kDialog | WS_THICKFRAME, false, false, true},
    };
    // Each case copies the About template and changes only its style.
    const DialogTemplate* about = afx_layer::find_dialog_template(IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    CDialog owner(IDD_ABOUTBOX);
    for (const Case& c : cases) {
        DialogTemplate t = *about;
        t.style = c.style;
        HWND handle = afx_backend::create_dialog(&owner, t, nullptr);
        const QWidget* window = afx_qt::widget(handle);
        const Qt::WindowFlags flags = window->windowFlags();
        // A title and a close button show whatever the style, since `CustomizeWindowHint`
        // otherwise drops every hint not set.
        EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint))
            << c.name;
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimize) << c.name;
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximize) << c.name;
        // A fixed-size window has equal minimum and maximum sizes.
        EXPECT_EQ(window->minimumSize() != window->maximumSize(), c.resizable) << c.name;
        // Each window is destroyed before the next case, so the fixture's teardown finds none
        // left.
        afx_backend::destroy_window(handle);
    }
}

// Where Windows puts them (the About box as Wine lays it out): base units from
// the template font's metrics on Windows, whatever font stands in for it here.
TEST_F(QtDialog, DialogsHaveTheirWindowsPixelSizes) {
    // Finds OK by the control id stored in the `kControlId` property rather than by its text,
    // returning nullptr when there is none. The `static_cast` gives both returns one type.
    auto ok_button = [](QWidget* window) {
        for (auto* button : window->findChildren<QPushButton*>()) {
            if (button->property(afx_qt::kControlId).toInt() == IDOK) return button;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        // The client size, the same 366x465 as `main_client` above.
        EXPECT_EQ(window_of(dlg)->size(), QSize(366, 465));
        afx_test::choose_from_system_menu("&About Quendel...", [&] {
            QWidget* about = QApplication::activeModalWidget();
            ASSERT_NE(about, nullptr);
            EXPECT_EQ(about->size(), QSize(353, 106));
            QPushButton* ok = ok_button(about);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->geometry(), QRect(267, 11, 75, 23));
            // The text needs no more room than on Windows; an Arial-metric
            // face, where one is installed, stands in at the template's size.
            const QFontMetrics metrics(about->font());
            // The 52 letters must fit in 26 * 12 + 25 = 337 pixels.
            EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                      26 * 12 + 25);
            // Checked only where that family is installed, so machines without it still pass.
            if (QFontDatabase::hasFamily(QStringLiteral("Aerial"))) {
                EXPECT_EQ(about->font().family(), QStringLiteral("Aerial"));
                EXPECT_EQ(about->font().pixelSize(), 11);
            }
            afx_test::press(Key::Escape);
        });
    });
}

// Statics wrap at their width; a text taller than its control is cut off.
void expect_no_clipped_text(QWidget* window) {
    // `boundingRect` at the label's width, with 1000 pixels of height, gives the wrapped text's
    // size. Its height must fit the label, and so must its width, which exceeds the label's only
    // when one word is wider than the label.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
        EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
    }
}

TEST_F(QtDialog, EveryTextFitsItsControl) {
    // A brand string replaces the fixture's Intel one, so the group box shows it. The fixture's
    // teardown resets the processor ops to nullptr, so no pointer to this local survives the test.
    quendel::test::FakeCpu amd;
    amd.brand = "AMD Athlon(tm) XP 2600+";
    quendel::cpu_set_ops(&amd);
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        expect_no_clipped_text(window_of(dlg));
        auto* group = control<QGroupBox>(dlg, IDC_PROCESSOR);
        // A group box title is not a `QLabel`, so it is measured on its own.
        EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()), group->width());
        afx_test::choose_from_system_menu("&About Quendel...", [] {
            QWidget* about = QApplication::activeModalWidget();
            ASSERT_NE(about, nullptr);
            expect_no_clipped_text(about);
            afx_test::press(Key::Escape);
        });
    });
}

// The title bar, the task bar and a drag show the program's icon pictures.
TEST_F(QtDialog, WindowAndDragIconsShowTheProgramIcon) {
    const IconResource* resource = afx_layer::find_icon(IDR_MAINFRAME);
    ASSERT_NE(resource, nullptr);
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        const QIcon shown = window_of(dlg)->windowIcon();
        // Every image size of the resource is compared, each converted to ARGB32 so that a
        // different pixel format alone does not fail the equality.
        for (const IconImage& image : resource->images) {
            const QImage expected = afx_qt::render_icon_image(image);
            EXPECT_EQ(shown.pixmap(image.size).toImage().convertToFormat(QImage::Format_ARGB32), expected)
                << image.size;
        }
        // `WM_QUERYDRAGICON` returns the icon handle inside the message result.
        auto dragged = reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON));
        ASSERT_NE(dragged, nullptr);
        EXPECT_EQ(dragged->large.toImage().convertToFormat(QImage::Format_ARGB32),
                  afx_qt::render_icon_image(resource->images.front()));
    });
}

TEST_F(QtDialog, CloseBoxEndsTheDialog) {
    CBiosPatchDlg dlg;
    const int result = afx_test::run_modal(dlg, [&] {
        // Closing the window acts as the close box; the modal run then ends with `IDCANCEL`.
        window_of(dlg)->close();
        EXPECT_FALSE(afx_test::is_visible(dlg));
    });
    EXPECT_EQ(result, IDCANCEL);
}

// A window manager keeps Alt+Space and the title bar for its own menu.
TEST_F(QtDialog, RightClickInsideTheDialogOpensTheSystemMenu) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        QStringList entries;
        bool about_opened = false;
        // Queued before the event is sent, because `sendEvent` at the bottom does not return until
        // the popup menu closes. This timer therefore fires inside the menu's loop: it records the
        // entries, makes the last one (About) active and presses Return. The inner timer, queued
        // before that key, fires inside the About box's loop, where it checks the caption and
        // presses Escape.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "-" : action->text());
            menu->setActiveAction(menu->actions().back());
            QTimer::singleShot(0, [&] {
                about_opened = afx_test::dialog_caption() == "About Quendel";
                afx_test::press(Key::Escape);
            });
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QWidget* window = window_of(dlg);
        // Inside the client area, 5 pixels above its bottom edge, away from the title bar the
        // window manager keeps.
        const QPoint inside(window->width() / 2, window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, window->mapToGlobal(inside));
        QApplication::sendEvent(window, &event);
        EXPECT_EQ(entries, (QStringList{"&Move", "&Close\tAlt+F4", "-", "&About Quendel..."}));
        EXPECT_TRUE(about_opened);
    });
}

// A path of 5,000 characters leaves the box within the screen, its button
// in reach.
TEST_F(QtDialog, MessageBoxWithAVeryLongPathFitsTheScreen) {
    // Turns recording off so that Qt's real message box is shown and can be measured.
    afx_test::record_message_boxes(false);
    const std::string long_path = "/images/" + std::string(5000, 'x');
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, long_path);
        afx_test::type_into(IDC_OUTPUT_NAME, "/no/out.bin");
        afx_test::click(IDC_DIVIDER);
        // The first Down selects the first divider entry.
        afx_test::press(Key::Down);
        bool seen = false;
        when_message_box_shows([&](QMessageBox* box) {
            seen = true;
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_LE(box->frameGeometry().height(), screen.height());
            auto* ok = box->button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            // The OK button's rectangle, in global coordinates, must lie within the screen's
            // available area.
            EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        });
        // The click blocks in the message box's modal loop; the callback above runs there and then
        // closes the box.
        afx_test::click(IDC_APPLY_PATCH);
        EXPECT_TRUE(seen);
    });
}

// The whole text shows, a long path broken inside, and the box is wider than
// its title.
TEST_F(QtDialog, MessageBoxShowsItsWholeTextAndTitle) {
    afx_test::record_message_boxes(false);
    const std::string long_path = "/images/" + std::string(372, 'x');
    CBiosPatchDlg dlg;
    // A long application name widens the box's title. It is restored after the run, and failed
    // `ASSERT`s inside the lambdas only leave the lambdas, so the restore is still reached.
    CString saved_name = AfxGetApp()->m_pszAppName;
    AfxGetApp()->m_pszAppName = "Quendel, started under a rather long executable name";
    afx_test::run_modal(dlg, [&] {
        struct Case {
            std::function<void()> prepare;
            int button;  // 0: F1 in the input field
            std::string text;
        };
        const Case cases[] = {
            {[&] {
                 afx_test::type_into(IDC_INPUT_NAME, long_path);
                 afx_test::type_into(IDC_OUTPUT_NAME, "/no/out.bin");
                 afx_test::click(IDC_DIVIDER);
                 afx_test::press(Key::Down);
             },
             IDC_APPLY_PATCH, "Can't open " + long_path + "!!!"},
            {[] { afx_test::click(IDC_INPUT_NAME); }, 0, "Failed to launch help."},
        };
        // Both cases run in one dialog: the first box is closed before the second case prepares.
        for (const Case& c : cases) {
            c.prepare();
            bool seen = false;
            when_message_box_shows([&](QMessageBox* box) {
                seen = true;
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                ASSERT_NE(label, nullptr);
                // Newlines are removed because the box may insert its own breaks into the text.
                EXPECT_EQ(label->text().remove(QLatin1Char('\n')).toStdString(), c.text);
                const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                                       Qt::TextWordWrap, label->text());
                EXPECT_LE(needed.width(), label->width());
                EXPECT_LE(needed.height(), label->height());
                EXPECT_LE(label->geometry().right(), box->width());
                const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
                // The box must be wider than the title's advance by at least three heights of the
                // title font.
                EXPECT_GE(box->width(), title.horizontalAdvance(box->windowTitle()) + 3 * title.height());
            });
            if (c.button != 0) {
                afx_test::click(c.button);
            } else {
                afx_test::press(Key::F1);
            }
            EXPECT_TRUE(seen) << c.text;
        }
    });
    AfxGetApp()->m_pszAppName = saved_name;
}

}  // namespace
