// The "Destinos" page: its node, rows loaded from and written through to the settings file,
// the reason under a row that cannot be used, and the recording folder.
#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>

#include "core/paths.h"
#include "settings_dialog/destinations_page.h"
#include "tests/settings_dialog/dialog_fixture.h"

namespace vexto::test {
namespace {

class DestinationsPageTest : public DialogTest {
 protected:
  // Valid only after MakeDialog has built dialog_.
  TDestinationsPage& Page() { return *dialog_->disp_destinos; }
};

TEST_F(DestinationsPageTest, TheNodeUnderGeralShowsThePageLoadedFromTheSettings) {
  WriteSettings(
      "[destino2]\nnome=Backup\nurl=rtmp://b.example/live\nchave=segredo\nativo=1\n"
      "[gravacao]\npasta=/media/shows\n");
  MakeDialog();
  const QList<QTreeWidgetItem*> found = dialog_->menu->findItems("Destinos", Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.front()->parent()->text(0), "Geral");
  dialog_->menu->setCurrentItem(found.front());
  dialog_->menuClick();
  EXPECT_EQ(dialog_->ActivePage(), dialog_->disp_destinos);
  // The section destino2 fills rows[1], so rows[0] belongs to destino1. rows[0] has no section
  // here and stays unchecked.
  const auto& row = Page().rows[1];
  EXPECT_TRUE(row.ativo->isChecked());
  EXPECT_EQ(row.nome->text(), "Backup");
  EXPECT_EQ(row.url->text(), "rtmp://b.example/live");
  EXPECT_EQ(row.chave->text(), "segredo");
  // The key field is masked.
  EXPECT_EQ(row.chave->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Page().rows[0].ativo->isChecked());
  EXPECT_EQ(Page().ed_pasta_gravacao->text(), "/media/shows");
  EXPECT_EQ(Page().lb_pasta_efetiva->text(), "Grava em: /media/shows");
  EXPECT_TRUE(messages_.errors.empty());
}

TEST_F(DestinationsPageTest, EditsAreWrittenThroughAndAnUnusableUrlSaysWhy) {
  MakeDialog();
  auto& row = Page().rows[0];
  // Each edit is written through to the file at once, before any apply.
  row.ativo->click();
  Type(row.nome, "SRT");
  Type(row.url, "srt://h.example");
  EXPECT_EQ(Stored("destino1", "ativo"), "1");
  EXPECT_EQ(Stored("destino1", "nome"), "SRT");
  EXPECT_EQ(Stored("destino1", "url"), "srt://h.example");
  EXPECT_FALSE(row.problema->isHidden());
  // An srt URL without a port shows a reason under the row. Adding :9000 hides it again.
  EXPECT_TRUE(row.problema->text().startsWith("falta a porta"));
  Type(row.url, "srt://h.example:9000");
  Type(row.chave, "publish/show");
  EXPECT_TRUE(row.problema->isHidden());
  EXPECT_EQ(Stored("destino1", "chave"), "publish/show");
  Type(Page().ed_pasta_gravacao, "shows");
  EXPECT_EQ(Stored("gravacao", "pasta"), "shows");
  // A relative recording folder is shown resolved against the executable's folder.
  EXPECT_EQ(Page().lb_pasta_efetiva->text().toStdString(),
            "Grava em: " + (ExecutableFolder() / "shows").string());
  EXPECT_EQ(Stored("destino2", "url"), "<missing>");  // untouched rows are not written
}

// An installed console records into the user's videos folder: the page shows where.
TEST_F(DestinationsPageTest, TheFolderShownFollowsTheRunsRecordingPlace) {
  // With a recordings base set, the default subfolder is Gravacoes, and a relative folder is
  // resolved against that base instead of the executable's folder.
  recordings_base_ = "/home/ana/Vídeos/Vexto";
  MakeDialog();
  EXPECT_EQ(Page().lb_pasta_efetiva->text(),
            QString::fromUtf8("Grava em: /home/ana/Vídeos/Vexto/Gravacoes"));
  Type(Page().ed_pasta_gravacao, "shows");
  EXPECT_EQ(Page().lb_pasta_efetiva->text(),
            QString::fromUtf8("Grava em: /home/ana/Vídeos/Vexto/shows"));
}

}  // namespace
}  // namespace vexto::test
