#include <gtest/gtest.h>

#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"

namespace varno {
namespace {

class ApprovalOnceOnlyNoteTest : public testing::TemporaryHomeTest {};

// A request that names the agent's folder offers "Once" alone, and its line says what named it,
// as the router found it: the program, the folder it runs in, an argument, a value of its
// environment (PATH, the entry's own, an inherited one); an injected command, and a text of a
// form the panel does not know, say the folder, and a command from no agent's folder says whose
// text it is. Paths under the home are written from "~".
TEST_F(ApprovalOnceOnlyNoteTest, TheLineSaysWhatReachedTheAgentsFolder) {
  const std::string project = (home_ / "proj").string();
  const struct {
    std::string folder;
    std::string code;
    std::string note;
  } rows[] = {
      {project, "program:" + project + "/bin/notes-server", "It runs ~/proj/bin/notes-server"},
      {project, "folder:" + project, "It runs in ~/proj"},
      {project, "argument:" + project + "/Cargo.toml", "It is given ~/proj/Cargo.toml"},
      {project, "variable:PATH=" + project + "/.venv/bin", "Its env PATH names ~/proj/.venv/bin"},
      {project, "variable:PYTHONPATH=" + project + "/lib", "Its env PYTHONPATH names ~/proj/lib"},
      {project, "variable:WORKSPACE=" + project, "Its env WORKSPACE names ~/proj"},
      {project, "variable:VIRTUAL_ENV=" + project + "/.venv",
       "Its env VIRTUAL_ENV names ~/proj/.venv"},
      {project, "command:", "It runs code from ~/proj"},
      {project, "the folder it runs in", "It runs code from ~/proj"},
      {"/srv/notes", "program:/srv/notes/run", "It runs /srv/notes/run"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    ApprovalRequest request{"ID", "API_KEY", "notes", true, std::nullopt, std::nullopt};
    request.agentFolder = row.folder;
    request.agentCode = row.code;
    const ApprovalViewModel panel(request, 4);
    EXPECT_TRUE(panel.onceOnly());
    EXPECT_FALSE(panel.showsRememberPicker());
    const auto note = panel.onceOnlyNote();
    EXPECT_EQ(note ? note->text : "(none)", row.note + ", which your agent can change");
  }
  // A command run from the home, where no agent works: its text is the agent's all the same.
  ApprovalRequest fromHome{"ID", "API_KEY", "vault_inject", true, "./report.sh", home_.string()};
  fromHome.agentFolder = home_.string();
  fromHome.agentCode = "command:";
  const auto homeNote = ApprovalViewModel(fromHome, 4).onceOnlyNote();
  EXPECT_EQ(homeNote ? homeNote->text : "(none)",
            "Your agent wrote this command and can change it");
  ApprovalRequest remembered{"ID", "API_KEY", "notes", true, std::nullopt, std::nullopt};
  EXPECT_FALSE(ApprovalViewModel(remembered, 4).onceOnlyNote().has_value());
}

}  // namespace
}  // namespace varno
