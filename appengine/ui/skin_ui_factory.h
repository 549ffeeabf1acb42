#pragma once

#include "appengine/ui/skin_ui_handler.h"

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::AppEngine {

class CModelState;

// The two passes over a document whose root is SKIN: the first only records the identifiers the
// document names (so that the owner exposes only those of its objects), the second builds the
// model and the widgets with the kept model state. The SKIN element sets the host up (report
// settings, description, refresh priority, right-click action, background, size, window
// opacity) and its end builds the model and opens the widgets. One load at a time.
class CSkinUIFactory
{
public:
    static constexpr const char* kEngineVersion = "2.7.4";
    // Nested skins deeper than this are refused.
    static constexpr int kMaxSkinNesting = 8;

    CSkinUIFactory(Core::IMessageLog* log, CSkinParser* parser, ISkinWidget& skinWidget, void* context,
                   ISkinUI* outerHost);
    CSkinUIFactory(const CSkinUIFactory&) = delete;
    CSkinUIFactory& operator=(const CSkinUIFactory&) = delete;
    ~CSkinUIFactory();

    CSkinUIElementsHandler& GetHandler() { return m_handler; }
    CSkinModelFactory& GetModelFactory() { return m_handler.GetModelFactory(); }

    bool PreParseFile(const char* path);
    bool PreParseString(const char* text);
    bool LoadFromFile(const char* path, CModelState* savedModelState);
    bool LoadFromString(const char* text, CModelState* savedModelState);
    void ResetBaseState() { m_handler.ResetBaseState(); }
    bool IsPreParsed() const { return m_preParsed; }

    // SKIN handlers.
    bool StartSkin(const IConstNamedAttributes& attributes);
    bool OnSkinEnd();
    bool PreParseSkinElement(const IConstNamedAttributes& attributes);
    bool FinishSkin();

private:
    bool RunPreParse(const char* source, bool fromFile);
    bool RunLoad(const char* source, bool fromFile, CModelState* savedModelState);
    void RegisterSecondPass();
    bool StartSkinRoot(const IConstNamedAttributes& attributes);
    void ReadRightClickAction(const IConstNamedAttributes& attributes, bool& rightClickFlag);
    bool ReadBackground(const IConstNamedAttributes& attributes, bool& resizable);
    bool PlaceHost(const IConstNamedAttributes& attributes, bool rightClickFlag, bool resizable);
    bool ExposeWindowObjects(const IConstNamedAttributes& attributes, double opacity);
    void LinkRightClickAction(DataModel::Objects::IConstAction* action);

    Core::IMessageLog* m_log;
    CSkinParser* m_parser;
    bool m_preParsed = false;
    ISkinWidget& m_skinWidget;
    bool m_extraCellLevel = false;
    bool m_extraParentLevel = false;
    CSkinUIElementsHandler m_handler;
};

} // namespace Orlo::AppEngine
