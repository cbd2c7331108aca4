// A build in the real dialog, run by a stand-in worker: closing during the build (question,
// cancel, waiting for the worker), and the progress and completion reports.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/window_driver.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {

// Reaches the dialog's StartBuild and its build thread handle for the tests. BuildRunning reads a
// non-null handle as a running build.
struct TessalyDlgTestAccess {
    static void StartBuild(CTessaly_Dlg& d) { d.StartBuild(); }
    static bool BuildRunning(CTessaly_Dlg& d) { return d.m_buildThread != nullptr; }
};

namespace {

using namespace std::chrono_literals;
using test::RunWithDriver;
using test::WindowDriver;
using Access = TessalyDlgTestAccess;
using Clock = std::chrono::steady_clock;

// The main window's caption when no build runs. BuildOutcome expects it back once the outcome has
// been shown.
const std::wstring kTitle = L"《Quillmoor 2》DISC1 - 汉化补丁";

using test::TestDialog;

// Installs a test worker as the seam's build thread entry for one scope and restores the previous
// entry on destruction. An early return from a failed assertion therefore cannot leave the worker
// installed for later tests.
class BuildEntryOverride {
public:
    explicit BuildEntryOverride(uint32_t (*entry)(BuildContext*)) : m_original(seams::BuildThreadEntry) {
        seams::BuildThreadEntry = entry;
    }
    ~BuildEntryOverride() { seams::BuildThreadEntry = m_original; }

private:
    uint32_t (*m_original)(BuildContext*);
};

// A worker that keeps reporting (every report of 1 to 30 reaches the window thread, synchronously)
// and acknowledges a cancel request only `ackDelay` after it saw it, as a job stuck in a slow
// piece of work would.
struct SlowWorker {
    // How long the worker goes on reporting after it first sees the cancel flag before it
    // acknowledges.
    std::chrono::milliseconds ackDelay{0};
    std::atomic<int> reports{0};
    std::atomic<int> reportsAfterCancel{0};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> packageAliveAtEnd{false};
    std::atomic<bool> ended{false};
    // Written before ended is set, so it is meaningful only once ended reads true.
    Clock::time_point endedAt{};
};
// Entry functions are plain function pointers with no argument of their own, so they reach the
// test's worker through this global. Each test sets it before starting a build.
SlowWorker* s_slowWorker = nullptr;

uint32_t SlowWorkerEntry(BuildContext* context) {
    SlowWorker& w = *s_slowWorker;
    // Reports begin at 0 and then cycle 1 to 30. value % 30 + 1 turns 30 back into 1.
    context->ReportProgress(0);
    Clock::time_point cancelSeen{};
    for (uint32_t value = 1;; value = value % 30 + 1) {
        context->ReportProgress(value);
        ++w.reports;
        if (context->CancelFlag()) {
            // cancelSeen is taken only on the first poll that sees the flag. Later polls just
            // count reports until ackDelay has passed since then.
            if (!w.sawCancel) cancelSeen = Clock::now();
            w.sawCancel = true;
            ++w.reportsAfterCancel;
            if (Clock::now() - cancelSeen >= w.ackDelay) {
                const PatchPackage& package = context->Package();
                // Checks that the package still has entries at acknowledgement, which shows the
                // window kept it alive while it waited.
                w.packageAliveAtEnd = package.entries != nullptr && package.entryCount > 0;
                // The thread entry's acknowledgement: lower the flag, report nothing.
                context->CancelFlag() = false;
                w.endedAt = Clock::now();
                w.ended = true;
                return static_cast<uint32_t>(JobResult::Cancelled);
            }
        }
        // With 10 ms between reports, a 3,500 ms delay yields far more than the 10 reports after
        // the cancel that the test expects.
        std::this_thread::sleep_for(10ms);
    }
}

// The tests expect this style to be off during a build and on again after it, so the window
// refuses and then accepts dropped files.
bool AcceptsDrops(HWND window) { return (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0; }

TEST(CloseDuringBuild, EscapeAsksAndNoGoesOnEnterAsksAndYesWaitsForTheWorkerItself) {
    SlowWorker worker;
    worker.ackDelay = 3500ms;  // longer than the close's 3,000 ms wait for the acknowledgement
    s_slowWorker = &worker;
    BuildEntryOverride entry(&SlowWorkerEntry);

    TestDialog dialog;
    INT_PTR result = 0;
    std::wstring statusDuringBuild, question, questionCaption;
    bool barShown = false, dropsRefused = false, goesOnAfterNo = false, aliveAfterNo = false;
    // Starts true, so a run that never reaches the check fails the expectation instead of passing
    // it.
    bool cancelledAfterNo = true;
    size_t boxesAfterYes = 0;
    Clock::time_point dialogEndedAt{};
    RunWithDriver(
        [&] {
            result = dialog.DoModal();
            dialogEndedAt = Clock::now();
        },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // StartBuild is called on the window's own thread, where the dialog's
                      // handlers run.
                      dialog.RunOnWindowThread(window, [&] { Access::StartBuild(dialog); });
                      statusDuringBuild = WindowDriver::ItemText(window, 1001);
                      barShown = ::IsWindowVisible(::GetDlgItem(window, 1000)) != FALSE;
                      dropsRefused = !AcceptsDrops(window);
                      // Five reports make sure the worker is running before the close is
                      // requested.
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] { return worker.reports.load() >= 5; }));

                      ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                      // Escape, posted just above, must bring up the close question instead of
                      // ending the dialog.
                      HWND box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      question = WindowDriver::BoxMessage(box);
                      questionCaption = WindowDriver::Text(box);
                      // No must leave the build alone: the worker keeps reporting, the window
                      // stays and no cancel reaches the worker.
                      WindowDriver::Press(box, IDNO);
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] { return driver.Boxes().empty(); }));
                      const int reportsAtNo = worker.reports.load();
                      // Five further reports after the answer show the worker was neither stopped
                      // nor cancelled by the question.
                      goesOnAfterNo = WindowDriver::WaitUntil([&] { return worker.reports.load() >= reportsAtNo + 5; });
                      aliveAfterNo = driver.MainDialogExists();
                      cancelledAfterNo = worker.sawCancel.load();

                      ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
                      // Enter asks the same question. Yes raises the cancel flag, and the dialog
                      // then waits for the worker.
                      box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      WindowDriver::Press(box, IDYES);
                      // Counts every box seen until the dialog is gone. The cancelled build must
                      // show none.
                      boxesAfterYes = driver.BoxesUntilTheDialogEnds();
                  });
    EXPECT_EQ(statusDuringBuild, L"正在生成汉化版镜像...");
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(dropsRefused);
    EXPECT_EQ(question, L"正在生成新镜像，中断并退出？");
    EXPECT_EQ(questionCaption, L"询问");
    EXPECT_TRUE(goesOnAfterNo);
    EXPECT_TRUE(aliveAfterNo);
    EXPECT_FALSE(cancelledAfterNo);
    // After yes, the modal loop ends with IDCANCEL.
    EXPECT_EQ(result, IDCANCEL);
    // A cancelled job reports nothing: no completion box.
    EXPECT_EQ(boxesAfterYes, 0u);
    EXPECT_TRUE(worker.sawCancel);
    // The worker ended, and found the package intact, before the window went away...
    ASSERT_TRUE(worker.ended);
    // ended is asserted first, so endedAt holds the worker's real end time, and it must not be
    // later than DoModal's return.
    EXPECT_LE(worker.endedAt, dialogEndedAt);
    EXPECT_TRUE(worker.packageAliveAtEnd);
    // ...because its reports were served while the window waited for it.
    EXPECT_GT(worker.reportsAfterCancel.load(), 10);
    s_slowWorker = nullptr;
}

// A worker that reports a short build and then its outcome.
struct ReportingWorker {
    JobResult result = JobResult::Ok;
    int messageId = 0;
    std::vector<std::wstring> captions;  // after each report
    std::vector<int> positions;
    // Set by the test before StartBuild. The worker reads this window's caption and bar after each
    // report.
    HWND window = nullptr;
    std::atomic<bool> completionReturned{false};
};
ReportingWorker* s_reporting = nullptr;

uint32_t ReportingWorkerEntry(BuildContext* context) {
    ReportingWorker& w = *s_reporting;
    // Covers both ends of the range. Each report reaches the window thread before ReportProgress
    // returns, so the reads right after it see the new caption and bar position.
    for (uint32_t value : {0u, 1u, 30u, 999u, 1000u}) {
        context->ReportProgress(value);
        w.captions.push_back(WindowDriver::Text(w.window));
        w.positions.push_back(static_cast<int>(::SendDlgItemMessageW(w.window, 1000, PBM_GETPOS, 0, 0)));
    }
    // completionReturned lets the test wait until BuildComplete has returned before it reads the
    // window's state.
    context->BuildComplete(w.result, w.messageId);
    w.completionReturned = true;
    return static_cast<uint32_t>(w.result);
}

TEST(BuildProgress, ReportsMoveTheBarAndTheCaption) {
    ReportingWorker worker;
    s_reporting = &worker;
    BuildEntryOverride entry(&ReportingWorkerEntry);
    TestDialog dialog;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      worker.window = window;
                      dialog.RunOnWindowThread(window, [&] { Access::StartBuild(dialog); });
                      HWND box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      // The box comes from BuildComplete and is dismissed so the worker can
                      // finish.
                      WindowDriver::Press(box, IDOK);
                      WindowDriver::WaitUntil([&] { return worker.completionReturned.load(); });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    // Values are tenths of a percent: 1 reads 0.1%, 30 reads 3.0%, and 1000 reads 100% with no
    // decimal. The bar position equals the value.
    EXPECT_EQ(worker.captions, (std::vector<std::wstring>{L"已完成 - 0.0%", L"已完成 - 0.1%", L"已完成 - 3.0%",
                                                          L"已完成 - 99.9%", L"已完成 - 100%"}));
    EXPECT_EQ(worker.positions, (std::vector<int>{0, 1, 30, 999, 1000}));
    s_reporting = nullptr;
}

// A worker that reports until it is let go, then completes the build once it may.
struct GatedWorker {
    std::atomic<int> reports{0};
    std::atomic<bool> letGo{false};
    std::atomic<bool> reportsDone{false};
    // True by default, so the unanswered case completes as soon as it is let go. The answered
    // cases hold it false until the answer is queued.
    std::atomic<bool> mayComplete{true};
    std::atomic<bool> completionReturned{false};
};
GatedWorker* s_gated = nullptr;

uint32_t GatedWorkerEntry(BuildContext* context) {
    GatedWorker& w = *s_gated;
    // Reports every 10 ms until the test lets it go.
    for (uint32_t value = 1; !w.letGo; value = value % 30 + 1) {
        context->ReportProgress(value);
        ++w.reports;
        std::this_thread::sleep_for(10ms);
    }
    // Tells the window thread that no further report will be sent, so it can stop serving them.
    w.reportsDone = true;
    while (!w.mayComplete) std::this_thread::sleep_for(1ms);
    context->BuildComplete(JobResult::Ok, 0);
    w.completionReturned = true;
    return static_cast<uint32_t>(JobResult::Ok);
}

// The user's answer to the close question, given just as the build ends (queued behind the
// completion); 0 for none. The build has ended either way: the answer no longer matters.
struct LateAnswerCase {
    const char* name;
    int answer;
};

// Names the row in gtest output instead of a byte dump.
void PrintTo(const LateAnswerCase& row, std::ostream* out) { *out << row.name; }

class BuildEndsDuringCloseQuestion : public ::testing::TestWithParam<LateAnswerCase> {};

TEST_P(BuildEndsDuringCloseQuestion, QuestionGoesAndTheOutcomeIsShownOnce) {
    const LateAnswerCase& c = GetParam();
    GatedWorker worker;
    s_gated = &worker;
    BuildEntryOverride entry(&GatedWorkerEntry);
    TestDialog dialog;
    std::wstring question;
    std::vector<std::wstring> outcomeTexts;  // each outcome box seen, once
    size_t mostBoxesAtOnce = 0, boxesLater = 0;
    bool aliveAfterOutcome = false, runningAfterOutcome = true, endsWithoutBox = false;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      dialog.RunOnWindowThread(window, [&] { Access::StartBuild(dialog); });
                      // Three reports show the build is running before the close is requested.
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] { return worker.reports.load() >= 3; }));
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                      HWND box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      question = WindowDriver::BoxMessage(box);
                      // Here the worker finishes while the question is still up. The question has
                      // to go before the outcome box shows, as mostBoxesAtOnce checks.
                      if (c.answer == 0) {
                          worker.letGo = true;
                      } else {
                          // The answer is queued and the completion is on its way while the window
                          // thread is held here: the window gets the completion first (sent messages
                          // go before posted ones), then the answer.
                          worker.mayComplete = false;
                          dialog.RunOnWindowThread(window, [&] {
                              ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.answer, BN_CLICKED),
                                             reinterpret_cast<LPARAM>(::GetDlgItem(box, c.answer)));
                              worker.letGo = true;
                              // On this (the window's) thread: let the worker's last reports through
                              // (each waits in its send), then let it complete and wait until the
                              // completion is in the queue, however long the worker takes.
                              ASSERT_TRUE(WindowDriver::WaitUntil([&] {
                                  // Peeking with PM_QS_SENDMESSAGE dispatches sent messages
                                  // waiting for this thread. The worker's blocked reports
                                  // therefore return while the window thread is held here.
                                  MSG pending;
                                  ::PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
                                  return worker.reportsDone.load();
                              }));
                              worker.mayComplete = true;
                              // The high word of GetQueueStatus lists what is in the queue now.
                              // The worker's completion, being sent, shows as QS_SENDMESSAGE.
                              ASSERT_TRUE(WindowDriver::WaitUntil(
                                  [] { return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }));
                          });
                      }
                      // Every box until the outcome has been answered; never two at once.
                      std::vector<HWND> outcomeBoxes;
                      // Presses OK once on each box other than the question, keeping its handle so
                      // a box that is still closing is neither pressed nor counted twice. The wait
                      // ends when the completion has returned, an outcome was seen and no box is
                      // left.
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] {
                          const std::vector<HWND> boxes = driver.Boxes();
                          mostBoxesAtOnce = std::max(mostBoxesAtOnce, boxes.size());
                          for (HWND b : boxes) {
                              const std::wstring text = WindowDriver::BoxMessage(b);
                              if (text == question) continue;
                              if (std::find(outcomeBoxes.begin(), outcomeBoxes.end(), b) != outcomeBoxes.end())
                                  continue;
                              outcomeBoxes.push_back(b);
                              outcomeTexts.push_back(text);
                              WindowDriver::Press(b, IDOK);
                          }
                          return worker.completionReturned.load() && !outcomeBoxes.empty() && driver.Boxes().empty();
                      }));
                      // A pause after the last box closed, to catch a second outcome box or a late
                      // question.
                      std::this_thread::sleep_for(300ms);
                      boxesLater = driver.Boxes().size();
                      aliveAfterOutcome = driver.MainDialogExists();
                      dialog.RunOnWindowThread(window, [&] { runningAfterOutcome = Access::BuildRunning(dialog); });
                      // No build any more: closing asks nothing.
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                      // Zero boxes until the window is gone shows that the close no longer asked.
                      endsWithoutBox = driver.BoxesUntilTheDialogEnds() == 0 && !driver.MainDialogExists();
                  });
    EXPECT_EQ(question, L"正在生成新镜像，中断并退出？");
    EXPECT_EQ(outcomeTexts, std::vector<std::wstring>{L"已成功生成新ISO，无任何异常！"});
    EXPECT_EQ(mostBoxesAtOnce, 1u);
    EXPECT_EQ(boxesLater, 0u);
    // The window stays for the outcome to be read, and then closes without a question.
    EXPECT_TRUE(aliveAfterOutcome);
    EXPECT_FALSE(runningAfterOutcome);
    EXPECT_TRUE(endsWithoutBox);
    s_gated = nullptr;
}

// The third argument names each instance after its row: Unanswered, Yes and No.
INSTANTIATE_TEST_SUITE_P(Answers, BuildEndsDuringCloseQuestion,
                         ::testing::Values(LateAnswerCase{"Unanswered", 0}, LateAnswerCase{"Yes", IDYES},
                                           LateAnswerCase{"No", IDNO}),
                         [](const ::testing::TestParamInfo<LateAnswerCase>& row) {
                             return std::string(row.param.name);
                         });

// One expected outcome: the result and message id the worker reports, and the box text, box
// caption, status line and whether the error icon is expected.
struct OutcomeCase {
    const char* name;
    JobResult result;
    int messageId;
    const wchar_t* message;
    const wchar_t* caption;
    const wchar_t* status;
    bool error;
};

void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }

class BuildOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(BuildOutcome, IsShownInABoxAndTheStatusThenTheWindowWaitsForTheNextDrop) {
    const OutcomeCase& c = GetParam();
    ReportingWorker worker;
    worker.result = c.result;
    worker.messageId = c.messageId;
    s_reporting = &worker;
    BuildEntryOverride entry(&ReportingWorkerEntry);
    TestDialog dialog;
    std::wstring message, caption, statusWithBox, captionAfter;
    HICON icon = nullptr;
    bool barHiddenAfter = false, dropsAfter = false, runningAfter = true;
    size_t boxesAfterClose = 0;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      worker.window = window;
                      dialog.RunOnWindowThread(window, [&] { Access::StartBuild(dialog); });
                      HWND box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      message = WindowDriver::BoxMessage(box);
                      caption = WindowDriver::Text(box);
                      // Compared against LoadIconW with a null instance, which returns the shared
                      // system icon, so handles can be compared directly.
                      icon = WindowDriver::BoxIcon(box);
                      // Read while the box is still up: the status line is already set when the
                      // box appears.
                      statusWithBox = WindowDriver::ItemText(window, 1001);
                      WindowDriver::Press(box, IDOK);
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] { return worker.completionReturned.load(); }));
                      captionAfter = WindowDriver::Text(window);
                      barHiddenAfter = !::IsWindowVisible(::GetDlgItem(window, 1000));
                      // After the build, the window accepts dropped files again for the next
                      // image.
                      dropsAfter = AcceptsDrops(window);
                      dialog.RunOnWindowThread(window, [&] { runningAfter = Access::BuildRunning(dialog); });
                      // No build runs: closing asks nothing.
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                      // Tracks the most boxes seen at once until the window is gone. Closing with
                      // no build running must show none.
                      WindowDriver::WaitUntil([&] {
                          boxesAfterClose = std::max(boxesAfterClose, driver.Boxes().size());
                          return !driver.MainDialogExists();
                      });
                  });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(icon, ::LoadIconW(nullptr, c.error ? IDI_ERROR : IDI_INFORMATION));
    EXPECT_EQ(statusWithBox, c.status);
    EXPECT_EQ(captionAfter, kTitle);
    EXPECT_TRUE(barHiddenAfter);
    EXPECT_TRUE(dropsAfter);
    EXPECT_FALSE(runningAfter);
    EXPECT_EQ(boxesAfterClose, 0u);
    s_reporting = nullptr;
}

// VerifyFailed keeps the information caption and icon of a success but has its own text and
// status. An unlisted result value, 9, gets the same box, status and error icon as OtherError.
INSTANTIATE_TEST_SUITE_P(
    Results, BuildOutcome,
    ::testing::Values(
        OutcomeCase{"Ok", JobResult::Ok, 0, L"已成功生成新ISO，无任何异常！", L"提示", L"已生成新ISO，无任何异常", false},
        OutcomeCase{"VerifyFailed", JobResult::VerifyFailed, 0,
                    L"已生成新ISO，但部份文件未能通过校验，生成的新ISO可能不可用！\n建议更换原版ISO后重试。", L"提示",
                    L"已生成新ISO", false},
        OutcomeCase{"PathErrorCreatingTheOutput", JobResult::PathError, 150, L"创建新ISO时出错！", L"错误",
                    L"生成ISO时出错！", true},
        OutcomeCase{"FileError", JobResult::FileError, 0, L"读写出错，未能生成新ISO！", L"错误", L"生成ISO时出错！",
                    true},
        OutcomeCase{"OtherError", JobResult::OtherError, 0, L"发送未知错误，未能生成新ISO！", L"错误",
                    L"生成ISO时出错！", true},
        OutcomeCase{"UnlistedResult", static_cast<JobResult>(9), 0, L"发送未知错误，未能生成新ISO！", L"错误",
                    L"生成ISO时出错！", true}),
    [](const ::testing::TestParamInfo<OutcomeCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaly
