// The model action types reach the skins the plug-in's editor loads: they register from the
// static initialisers of their library, which the editor's library has to link.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Audio::Plugin {
namespace {

// The load alone does not prove that each action type was built, so the test also looks up every
// action by id and then runs one chain to its visible result.
TEST(PluginSkinModelActions, EveryModelActionTypeBuildsInTheEditorsSkin)
{
    CTempFolder folder;
    folder.MakeFolder("presets");
    folder.MakeFile("presets/a.preset", "<Preset/>");
    const std::string skin = folder / "actions.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before PreParseSkin opens it. The sequence names "scan" and "project", which are
    // declared after it.
    std::ofstream(skin) << "<SKIN width='40' height='30'><MODEL>"
                           "<PARAM id='x'/><PARAM id='y'/><STRING id='url'/><PROPERTY id='map'/>"
                           "<COLLECTION id='files' max_count='4'><STRING id='$item_id$.name'/></COLLECTION>"
                           "<ACTION type='Sequence' id='sequence' action_ids='scan;project'/>"
                           "<ACTION type='ScanDirectory' id='scan' files_collection_id='files' root_path='"
                        << folder / "presets"
                        << "'/>"
                           "<ACTION type='LoadURL' id='load' url_string_id='url'/>"
                           "<ACTION type='PCAnalyze' id='analyze' property_id='map' param_ids='x;y'/>"
                           "<ACTION type='PCProject' id='project' property_id='map' x_param_id='x' "
                           "y_param_id='y' param_ids='x;y'/>"
                           "<ACTION type='PCSynthesize' id='synthesize' property_id='map' x_param_id='x' "
                           "y_param_id='y' param_ids='x;y'/>"
                           "<EXPOSED_OBJECTS object_ids='sequence;scan;load;analyze;project;synthesize'/>"
                           "</MODEL></SKIN>";
    // Declared after the folder, so it is destroyed first, while the folder object still exists.
    CAudioPluginSkinGUI gui;
    const AppEngine::ISkinModelExposure* referenced = nullptr;
    ASSERT_TRUE(gui.GetSkinHost().PreParseSkin(skin.c_str(), referenced));
    EXPECT_TRUE(gui.GetSkinHost().LoadFile(skin.c_str(), 1.0));
    AppEngine::ISkinModel* model = gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    // The id is streamed into the failure text, so a missing action type is named. The load action
    // is only looked up and never executed here.
    for (const char* id : {"sequence", "scan", "load", "analyze", "project", "synthesize"})
        EXPECT_NE(AppEngine::FindActionById(model->GetObjects(), id, false), nullptr) << id;
    // The sequence runs the scan, which lists the preset into the collection.
    DataModel::Objects::IConstAction* sequence =
        AppEngine::FindActionById(model->GetObjects(), "sequence", false);
    ASSERT_NE(sequence, nullptr);
    sequence->Execute();
    // The id joins the collection's id, the item's index and the template's suffix:
    // "$item_id$.name" becomes "files[0].name" for the first item. Its value "a" is the file name
    // a.preset without the extension. It is read right after Execute returns, so the scan has to
    // be finished by then.
    DataModel::Objects::IConstCaptureString* name =
        AppEngine::FindConstStringById(model->GetObjects(), "files[0].name", false);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetValue(), "a");
    // The sequence and name pointers came from the skin's model, so the unload follows their last
    // use.
    gui.GetSkinHost().UnloadSkin();
}

} // namespace
} // namespace Orlo::Audio::Plugin
