// The message service's two modes: boxes raised during start-up come out after it in the order
// they were raised, and once a close signal made it quiet no box is shown and no question waits.
// Quiet mode lasts for the process, so these cases have an executable of their own.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "ui/message_service.h"

namespace vexto {
namespace {

using Kind = TMessageService::Kind;

struct Shown {
  std::vector<std::pair<Kind, std::string>> boxes;
  TMessageService::Script Script() {
    return [this](Kind kind, const std::string& text) {
      boxes.emplace_back(kind, text);
      return true;  // a person who would say Yes
    };
  }
};

// Deferred boxes, then quiet mode: one sequence, as a run goes through them.
TEST(MessageService, StartUpBoxesComeOutInOrderAndQuietModeShowsAndAsksNothing) {
  Shown shown;
  TMessageService::SetScript(shown.Script());

  TMessageService::BeginDeferring();
  TMessageService::Error("Arquivo não encontrado");
  TMessageService::Inform("Playlist vazia");
  TMessageService::StyleNotFound("Style 'Glossy' not found");
  // A question is never deferred: it is asked at once.
  EXPECT_TRUE(TMessageService::AskYesNo("Pergunta"));
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(TMessageService::DeferredCount(), 3);

  TMessageService::ShowDeferred();
  TMessageService::Error("Depois");  // not deferred any more: shown at once, before the queue
  EXPECT_EQ(shown.boxes.size(), 2u) << "the queue waits for the event loop";
  QTest::qWait(0);
  const std::vector<std::pair<Kind, std::string>> order = {
      {Kind::AskYesNo, "Pergunta"},
      {Kind::Error, "Depois"},
      {Kind::Error, "Arquivo não encontrado"},
      {Kind::Inform, "Playlist vazia"},
      {Kind::StyleNotFound, "Style 'Glossy' not found"}};
  EXPECT_EQ(shown.boxes, order);
  EXPECT_EQ(TMessageService::DeferredCount(), 0);

  // A start-up interrupted by a close signal: what was queued goes to the log, in order, and
  // from then on every box is logged and every question answered No.
  shown.boxes.clear();
  TMessageService::BeginDeferring();
  TMessageService::Error("um");
  TMessageService::Inform("dois");
  std::vector<std::string> logged;
  EXPECT_FALSE(TMessageService::Quiet());
  TMessageService::BeQuiet([&logged](const std::string& text) { logged.push_back(text); });
  EXPECT_TRUE(TMessageService::Quiet());
  EXPECT_EQ(TMessageService::DeferredCount(), 0);
  TMessageService::Error("tres");
  EXPECT_FALSE(TMessageService::AskYesNo("Salvar?"));
  EXPECT_FALSE(TMessageService::AskYesNoWarning("Parar?"));
  TMessageService::ShowDeferred();
  QTest::qWait(0);
  EXPECT_TRUE(shown.boxes.empty());
  EXPECT_EQ(logged, (std::vector<std::string>{"um", "dois", "tres", "Salvar?", "Parar?"}));
  TMessageService::SetScript(nullptr);
}

}  // namespace
}  // namespace vexto
