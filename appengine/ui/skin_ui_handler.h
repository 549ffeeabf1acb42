#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "appengine/actions/custom_widgets.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/skin_ui.h"
#include "core/command.h"
#include "core/ownership.h"
#include "graphics/drawing_values.h"
#include "graphics/fonts.h"

namespace Orlo::GUI {
class CGenericWindow;
class CLightWidgetAdapter;
class ICursor;
class IResourcesManager;
class IWidgetBase;
class IWindow;
} // namespace Orlo::GUI

namespace Orlo::GUI::Widgets {
class CTextEditBoxBase;
class CTooltipBase;
} // namespace Orlo::GUI::Widgets

namespace Orlo::GUI::OpenGL {
class I3DObject;
} // namespace Orlo::GUI::OpenGL

namespace Orlo::DataModel::GUIWidgets {
class CPushableWidgetState;
} // namespace Orlo::DataModel::GUIWidgets

namespace Orlo::DataModel::Controls {
class ICurveViewer;
class IParamControl;
class IParamViewer;
class IParamViewerConfig;
} // namespace Orlo::DataModel::Controls

namespace Orlo::Graphics {
class CTextDrawer;
class ISharedImageResource;
class I2DGraphics;
class IFont;
} // namespace Orlo::Graphics

namespace Orlo::Layout {
class IGroupLayoutCell;
class ILayoutCell;
class ILayoutOptions;
} // namespace Orlo::Layout

namespace Orlo::AppEngine {

class CSkinParser;
class CSkinUIElementsHandler;
class CWindowController;

// The GUI side of the second pass: the element state every builder reads (where the next cell
// goes, which widget and window contain the next element, the inherited font and colour), the
// operations that place widgets and windows, and the embedded model factory for the MODEL part.
// One load at a time, on the loading thread.
class CSkinUIElementsHandler
{
public:
    // The 3D object and menu item types belong to their builders.
    using I3DObject = void;
    using IMenuItem = void;

    struct SFontEntry
    {
        std::shared_ptr<const Graphics::CSharedFont> font;
        int sizeMode = 1; // 1 character height, 0 cell height
    };
    struct SParentRecord
    {
        GUI::IWindow* window = nullptr;
        GUI::IWidget* widget = nullptr;
        GUI::ILightWidget* lightWidget = nullptr;
        GUI::ISystemObjectDestroy* sharedTooltip = nullptr;
    };
    struct SLastChildren
    {
        GUI::IWindow* window = nullptr;
        GUI::IWidget* widget = nullptr;
        GUI::ILightWidget* lightWidget = nullptr;
    };

    // A copy of the element state: collection items and nested skins start from one.
    struct CHandlerState
    {
        CHandlerState();

        Layout::IGroupLayoutCell* groupCell = nullptr;
        Layout::ILayoutCell* groupCellPosition = nullptr;
        Layout::IGroupLayoutCell* table = nullptr;
        Layout::ILayoutCell* tablePosition = nullptr;
        SParentRecord parent;
        SLastChildren lastChildren;
        I3DObject* current3DObject = nullptr;
        I3DObject* last3DObject = nullptr;
        ISkinWidgetOpenList* window = nullptr;
        SFontEntry font;
        double fontEscapement = 0.0;
        SRGBColor textColor;
        bool lightModeEnabled = true;
    };

    // The level an element's end closes.
    enum class EEnd
    {
        None,
        Nothing,
        Widget,
        Layout,
        Table,
        TableRow,
        Window,
        PopupMenu,
        MenuItem,
        View3D,
        Object3D,
        Collection,
        ForEach,
        Svg
    };
    using StartFunction = std::function<bool(CSkinUIElementsHandler&, const IConstNamedAttributes&)>;

    // context: the skin host's resources manager (a GUI::IResourcesManager), or null for the
    // process-wide one; handed on to the nested skins and collection items.
    CSkinUIElementsHandler(Core::IMessageLog* log, CSkinParser* parser, ISkinUI& host, void* context,
                           ISkinUI* outerHost);
    CSkinUIElementsHandler(const CSkinUIElementsHandler&) = delete;
    CSkinUIElementsHandler& operator=(const CSkinUIElementsHandler&) = delete;
    virtual ~CSkinUIElementsHandler();

    CSkinModelFactory& GetModelFactory() { return m_factory; }
    CSkinParser* GetParser() const { return m_parser; }
    Core::IMessageLog* GetMessageLog() const { return m_log; }
    ISkinUI& GetHost() const { return *m_host; }
    ISkinUI* GetOuterHost() const { return m_outerHost; }
    void* GetContext() const { return m_context; }
    // Where the skin's pictures come from (the context's resources manager).
    GUI::IResourcesManager& GetResources() const;
    bool IsModelOnly() const { return m_factory.IsPrototypeBuild(); }
    bool IsTopLevelSkin() const { return m_isTopLevelSkin; }
    void SetTopLevelSkin(bool topLevel) { m_isTopLevelSkin = topLevel; }
    bool GetShowRootAtEnd() const { return m_showRootAtEnd; }
    void SetShowRootAtEnd(bool show) { m_showRootAtEnd = show; }
    double GetElementScaling() const { return m_elementScaling; }
    void SetScriptWidgetObject(GUI::IWidget* widget) { m_scriptWidgetObject = widget; }
    GUI::IWidget* GetScriptWidgetObject() const { return m_scriptWidgetObject; }

    // Registration of the element handlers of each pass.
    void RegisterElementHandlers();
    void RegisterFirstPassHandlers();
    // A host's element type drawn by its own custom widgets (custom_widgets.h): built in both passes
    // of every load from now on; the factory is deleted with the handler when owned is 1. An empty
    // name or no factory is refused (false; an owned factory is deleted).
    bool AddCustomWidgetParser(const char* name, ICustomWidgetFactory* factory, int owned);
    // The builder of one element (its start handler in the second pass); the element's end pops
    // exactly the levels its start pushed. A name outside the element table ends as a widget.
    void SetElementBuilder(const char* element, StartFunction start);
    // Work an element's end does before its levels close (the svg end builds its widget then).
    using EndFunction = std::function<bool(CSkinUIElementsHandler&)>;
    void SetElementEnd(const char* element, EndFunction end);
    // A first-pass handler of one element, registered after the table's.
    void SetFirstPassHandler(const char* element, StartFunction start);
    void* GetCurrentPopupMenu() const { return m_currentPopupMenu; }
    void SetCurrentPopupMenu(void* menu) { m_currentPopupMenu = menu; }
    size_t GetCustomWidgetParserCount() const { return m_customParsers.size(); }

    // Element state.
    double GetScaling() const;
    Layout::IGroupLayoutCell* GetCurrentGroupCell() const;
    Layout::IGroupLayoutCell* GetCurrentTable() const;
    I3DObject* GetCurrent3DObject() const;
    GUI::IWindow* GetParentWindow() const { return CurrentParent().window; }
    GUI::IWidget* GetParentWidget() const { return CurrentParent().widget; }
    GUI::ILightWidget* GetParentLightWidget() const { return CurrentParent().lightWidget; }
    GUI::ISystemObjectDestroy* GetSharedTooltip() const { return CurrentParent().sharedTooltip; }
    // The tooltip control that later tooltips of the top parent level join (none without a level).
    void SetSharedTooltip(GUI::ISystemObjectDestroy* tooltip)
    {
        if (!m_parents.empty())
            m_parents.back().sharedTooltip = tooltip;
    }
    SLastChildren GetLastChildren() const;
    const SFontEntry& GetCurrentFont() const;
    double GetCurrentFontEscapement() const;
    SRGBColor GetCurrentTextColor() const;
    IMenuItem* GetCurrentMenuItem() const { return m_menuItems.empty() ? nullptr : m_menuItems.back(); }
    ISkinWidgetOpenList* GetCurrentWindow() const;
    double ForwardToNearestParent() const;
    const CHandlerState& GetBaseState() const { return m_base; }

    // Placing what an element creates.
    bool PushGroupCell(Layout::IGroupLayoutCell* cell, const IConstNamedAttributes& attributes);
    bool AttachWidget(GUI::ILightWidget* lightWidget, const IConstNamedAttributes& attributes, bool flag,
                      int a, int b, int c, int registerWithHost);
    bool AttachNativeWidget(GUI::CLightWidgetAdapter* adapter, GUI::ILightWidget* lightWidget,
                            const IConstNamedAttributes& attributes, int a, int b, int c, bool openNow,
                            bool flag);
    bool AttachHostWidget(GUI::ICreatableWidget* adapter, const IConstNamedAttributes& attributes, int a,
                          int b, int c, bool openNow, bool flag);
    bool PushWindowLevel(GUI::IWindow* window, const IConstNamedAttributes& attributes);
    void PopCellLevel();
    void PopParentLevel();
    void Pop3DObject();
    void Push3DObject(I3DObject* object) { m_3DObjects.push_back(object); }
    void PushTable(Layout::IGroupLayoutCell* table) { m_tables.push_back(table); }
    void PopTable();
    void PushMenuItem(IMenuItem* item) { m_menuItems.push_back(item); }
    void PopMenuItem();
    void PushWindow(ISkinWidgetOpenList* list) { m_windows.push_back(list); }
    void PopWindow();
    void PopTextStyle();
    void QueueOpenWindow(GUI::IWindow* window);
    void QueueOpenWidget(GUI::ICreatableWidget* adapter);
    void QueuePostOpenCommand(Core::TIReturnCommand<bool>* command);
    bool RunPostOpenCommands();
    void AddTopLevelCell(Layout::ILayoutCell* cell) { m_topLevelCells.push_back(cell); }
    std::vector<Layout::ILayoutCell*> TakeTopLevelCells();

    // Snapshots.
    void SaveState(CHandlerState& out) const;
    void ApplyState(const CHandlerState& state);
    void ResetStates();
    void ResetBaseState();
    // Depths of the stacks, for checks that a level was closed.
    size_t GetGroupCellDepth() const { return m_groupCells.size(); }
    size_t GetParentDepth() const { return m_parents.size(); }
    size_t GetTextStyleDepth() const { return m_fonts.size(); }
    size_t GetWindowDepth() const { return m_windows.size(); }
    size_t Get3DDepth() const { return m_3DObjects.size(); }

    // Steps that the widget-attribute builders complete; here they do the least the load needs.
    void PushTextStyle(const IConstNamedAttributes& attributes, bool window);
    // The cell of a widget element (see MakeWidgetCell), or null when a step of it failed: the
    // cell then stays in the layout as the current parent, and the element fails.
    Layout::IGroupLayoutCell* CreateGroupCell(GUI::ILightWidget* widget,
                                              const IConstNamedAttributes& attributes, int a, int b, int c);
    Layout::IGroupLayoutCell*
    CreateWidgetGroupCell(GUI::IWidget* widget, const IConstNamedAttributes& attributes, int a, int b, int c);
    virtual bool SetupGroupAttributes(Layout::ILayoutCell* cell, const IConstNamedAttributes& attributes);
    virtual bool SetupCellAttributes(void* options, const IConstNamedAttributes& attributes);
    bool SetupCellAttributes(Layout::ILayoutOptions* options, const IConstNamedAttributes& attributes)
    {
        return ReadLayoutOptions(options, attributes);
    }
    virtual bool SetupLightWidgetAttributes(GUI::ILightWidget* widget,
                                            const IConstNamedAttributes& attributes,
                                            bool defaultMouseSensitive);
    virtual bool SetupNativeWidgetAttributes(GUI::IWidget* widget, const IConstNamedAttributes& attributes,
                                             bool defaultMouseSensitive);
    // Makes the window's controller (owned by the skin model) and pushes its open list.
    virtual CWindowController* SetupWindowAttributes(GUI::IWindow* window,
                                                     const IConstNamedAttributes& attributes);

    // The attributes every cell, widget and element shares, and their exposures "<id>.<word>"
    // (widget_attributes.cpp). SetupCellAttributes with a null-typed pointer reads the layout
    // options a parent keeps for its child (the old form of ReadLayoutOptions).
    bool SetupCellAttributes(Layout::IGroupLayoutCell* cell, const IConstNamedAttributes& attributes);
    bool ReadLayoutOptions(Layout::ILayoutOptions* options, const IConstNamedAttributes& attributes);
    bool SetupWidgetInteraction(GUI::IWidgetBase* widget, const IConstNamedAttributes& attributes,
                                bool defaultMouseSensitive, Graphics::I2DGraphics* dragImage);
    // The frame options of a new skin window ("enable_close", "borderless", ...).
    static bool ReadWindowOptions(GUI::CGenericWindow& window, const IConstNamedAttributes& attributes);
    // The mouse, keyboard, focus and opacity objects of a widget with an id.
    bool ExposeWidgetInput(GUI::IWidgetBase& widget, const IConstNamedAttributes& attributes);
    void ReadLightWidgetSize(GUI::ILightWidget* widget, const IConstNamedAttributes& attributes);
    void ReadNativeWidgetSize(GUI::IWidget* widget, const IConstNamedAttributes& attributes);
    // "cursor": a cursor file or "system::<word>"; null (warned) when there is none to be had.
    GUI::ICursor* ReadCursorAttribute(const IConstNamedAttributes& attributes);
    // "<id>.visible" over the cell's display flag ("Hide;Show").
    bool ExposeCellVisible(Layout::ILayoutCell* cell, const IConstNamedAttributes& attributes);
    // "scaling" of an element: finite values in (0, 100] only, else a warning naming the
    // attribute and 1. False when a formula failed.
    bool ReadElementScaling(const IConstNamedAttributes& attributes, double& scaling);
    void LogMessage(int level, const std::string& text) const;
    // True when the skin may read the file it names (an image, a mask, a cursor, a font): inside
    // the folders its model's file gate allows; otherwise an error naming what and the file.
    bool IsSkinFileAllowed(const char* path, const char* what);

    // Text style (text_style.cpp): the font attributes of an element applied to a font entry.
    void ReadFontAttributes(SFontEntry& entry, const IConstNamedAttributes& attributes);
    // "<id>.<word>.r", ".g", ".b" over a colour (0 to 1 each; writes saturate, NaN is ignored).
    bool ExposeColor(const char* word, const IConstNamedAttributes& attributes,
                     std::function<Core::CColor()> getter, std::function<void(const Core::CColor&)> setter);
    // "<id>.font_size" (at scaling), ".font_style", ".font_weight", ".font_face" over a font
    // holder: the getter gives its font, the setter takes a changed copy.
    bool ExposeFont(double scaling, const IConstNamedAttributes& attributes,
                    std::function<const Graphics::IFont&()> getter,
                    std::function<void(const Graphics::IFont&)> setter);
    // The font and text colour objects of a text drawer.
    bool ExposeTextFont(double scaling, const IConstNamedAttributes& attributes,
                        Graphics::CTextDrawer& drawer);
    // The text attributes of a text widget drawn by drawer: the inherited font and colours,
    // "background_color", "text_transform", "fit_text", "multiline", "word_break",
    // "text_h_align", "text_v_align", and the objects "<id>.font_*", ".text_color",
    // ".background_color".
    bool SetupTextLightWidget(GUI::ILightWidget& widget, Graphics::CTextDrawer& drawer,
                              const IConstNamedAttributes& attributes);
    // The same attributes without the objects; true when a background colour was given.
    bool ApplyTextAttributes(Graphics::CTextDrawer& drawer, const IConstNamedAttributes& attributes);
    // "width" and "height" of a text widget; without them it follows its text (a text without a
    // width never wraps).
    void ReadTextWidgetSize(GUI::ILightWidget& widget, Graphics::CTextDrawer& drawer,
                            const IConstNamedAttributes& attributes, bool& widthGiven, bool& heightGiven);
    // A native edit box's colours, edges, font, "change_on_type", size and placement, and its
    // font objects.
    bool SetupTextEditBox(GUI::Widgets::CTextEditBoxBase& box, const IConstNamedAttributes& attributes);
    // "show_on_click" and the font of a tooltip, from the system tooltip font.
    void SetupTooltipFont(GUI::Widgets::CTooltipBase& tooltip, const IConstNamedAttributes& attributes);
    // The system tooltip font, made on first use and kept for the handler's life.
    const Graphics::IFontDescription& GetDefaultTooltipFont();

    // Images (widget_attributes.cpp): the image named by the concatenated pieces with its display
    // and mouse masks as "ignore_mask_files", "ignore_mask_file", "ignore_mouse_mask_file",
    // "opaque_mouse_mask" and "image_scaling" say. Both out values are new references (or null).
    void LoadImageAttributes(const IConstNamedAttributes& attributes,
                             std::initializer_list<const char*> pieces,
                             Graphics::ISharedImageResource*& image,
                             Graphics::ISharedImageResource*& mouseMask);
    // The state images of base (then base followed by extra, such as "_selected"), in the order
    // normal, disabled, hover, focus, pushed, at most count of them; set(state, image, mask)
    // takes each image found.
    using SetStateImage = std::function<void(int state, Graphics::ISharedImageResource* image,
                                             Graphics::ISharedImageResource* mask)>;
    void ReadStateImages(const IConstNamedAttributes& attributes, const char* base, const char* extra,
                         int count, const SetStateImage& set);
    // The five state images of "image" into an image state widget's table, which then fits its
    // size to them.
    template <class StateImages>
    bool ReadStateImages(StateImages& widget, const IConstNamedAttributes& attributes)
    {
        ReadStateImages(
            attributes, "image", nullptr, 5,
            [&widget](int state, Graphics::ISharedImageResource* image,
                      Graphics::ISharedImageResource* mask) { widget.SetImage(state, image, mask); });
        widget.UpdateSize();
        return true;
    }
    // "<id>.pushed" ("up;down", read-only) over a pushable widget's state.
    bool ExposePushed(DataModel::GUIWidgets::CPushableWidgetState& state,
                      const IConstNamedAttributes& attributes);
    // "opacity", "visible", "x_position", "y_position", "z_position" of a 3D object, and the
    // objects "<id>.opacity" and "<id>.visible".
    bool Setup3DObjectAttributes(GUI::OpenGL::I3DObject& object, const IConstNamedAttributes& attributes);

    // The mapping of a parameter-bound widget (param_mapping.cpp): "<prefix>positions_count",
    // "zoom", "offset", "reverse", ... and the objects "<id>.<prefix>positions_count", "zoom",
    // "offset", "value" and "capturing".
    // A count above maximumPositions is brought down to it with a warning (views of curves and
    // surfaces draw one step per position).
    static constexpr int kMaxViewPositions = 65536;
    bool ReadViewerConfig(DataModel::Controls::IParamViewerConfig& configuration,
                          const IConstNamedAttributes& attributes, const char* prefix, int minimumPositions,
                          int maximumPositions = 2147483647);
    bool SetupViewerConfig(DataModel::Controls::IParamViewerConfig& configuration,
                           const IConstNamedAttributes& attributes, const char* prefix, int minimumPositions,
                           int maximumPositions = 2147483647);
    bool ExposeControlValue(DataModel::Controls::IParamControl& control,
                            const IConstNamedAttributes& attributes, const char* prefix);
    bool SetupParamControlAttributes(DataModel::Controls::IParamControl& control,
                                     const IConstNamedAttributes& attributes, const char* prefix,
                                     int minimumPositions);
    bool SetupParamViewerAttributes(DataModel::Controls::IParamViewer& viewer,
                                    const IConstNamedAttributes& attributes);
    // The x, y and z axes of a viewer of surfaces ("<prefix>x_zoom", ...).
    template <class Viewer>
    bool SetupXYZViewerConfigs(Viewer& viewer, const IConstNamedAttributes& attributes, const char* prefix)
    {
        const std::string p = prefix ? prefix : "";
        bool result =
            SetupViewerConfig(viewer.GetXConfig(), attributes, (p + "x_").c_str(), 0, kMaxViewPositions);
        result =
            SetupViewerConfig(viewer.GetYConfig(), attributes, (p + "y_").c_str(), 0, kMaxViewPositions) &&
            result;
        return SetupViewerConfig(viewer.GetZConfig(), attributes, (p + "z_").c_str(), 0, kMaxViewPositions) &&
               result;
    }
    // The two axes of a curve viewer, its "orientation" (read without the prefix) and the object
    // "<id>.<prefix>orientation".
    bool SetupCurveViewerAxes(DataModel::Controls::ICurveViewer& viewer,
                              const IConstNamedAttributes& attributes, const char* prefix);

    // Links by id (defined in widget_connections.h). ConnectByRef queues the connection of
    // control (a TIConnect<Object> and an IDisconnect) to the object of "<prefix><name>" (the
    // name "action_id" gives way to "action" when the element has it), also without the
    // attribute: the link step then reports the empty id. Its disconnection goes to the host.
    template <class Object, class Control>
    void ConnectByRef(const char* name, Control& control, const IConstNamedAttributes& attributes,
                      const char* prefix);
    // A parameter description for a viewer configuration's "<prefix>param_info_id".
    template <class Config>
    void ConnectParamInfo(Config& configuration, const IConstNamedAttributes& attributes, const char* prefix);

    // Layout containers and UI collections (layout_containers.cpp); registered by the
    // constructor.
    void RegisterLayoutElementBuilders();
    bool StartLayoutGroup(const IConstNamedAttributes& attributes, int layoutType);
    bool StartTable(const IConstNamedAttributes& attributes);
    bool StartTableRow(const IConstNamedAttributes& attributes);
    bool StartCollection(const IConstNamedAttributes& attributes);
    bool StartForEach(const IConstNamedAttributes& attributes);
    bool EndUICollection(bool forEach);
    // The most items a UI collection of this load builds (1,000 unless set).
    void SetMaxUICollectionItems(int count) { m_maxUICollectionItems = count < 0 ? 0 : count; }
    // The state the next item of a UI collection starts from.
    void SaveNextItemState(CHandlerState& out) const;
    // Points the handler at another skin data (the next item of a UI collection): what the next
    // replay builds is registered there and its objects go into that data's model. The element
    // state starts afresh.
    void Retarget(ISkinUI& host);
    // The name of the UI collection item this handler builds ("col[1]"; empty for a skin): the
    // collections the item makes are published under it, as "col[1].in".
    void SetItemScope(const char* name) { m_itemScope = name ? name : ""; }

    // The end handlers shared by the element builders.
    bool EndWidget();
    bool EndLayout();
    bool EndTable();
    bool EndTableRow();
    bool EndWindow();
    bool EndMenuItem();
    bool End3DView();
    bool End3DObject();
    bool EndNothing() { return true; }

    // Announces the identifiers an element names (first pass).
    void AnnounceDragDropIds(const IConstNamedAttributes& attributes);
    void AnnounceAttribute(const IConstNamedAttributes& attributes, const char* name);
    void AnnounceList(const IConstNamedAttributes& attributes, const char* name);
    // The objects a CANVAS or GL_OBJECT_3D script names in "requires": used, and seen by scripts.
    void AnnounceScriptRequires(const IConstNamedAttributes& attributes);

protected:
    struct SCustomWidgetParser
    {
        std::string name;
        Core::TOwnership<ICustomWidgetFactory> factory;
        CSkinUIElementsHandler* handler;

        // The first pass: the drag-and-drop ids, then a probe widget connected through the
        // pre-parse view, which announces the ids it asks for.
        bool PreParse(const IConstNamedAttributes& attributes);
        // The second pass: the wrapper placed like any light widget, its link queued.
        bool Parse(const IConstNamedAttributes& attributes);
    };
    // The depths of the stacks before a start ran: its end pops back to them, so an end never
    // pops what its start did not push (a skipped or refused start pushes nothing).
    struct SLevelPushes
    {
        size_t groupCells, tables, objects3D, parents, fonts, escapements, colors, menuItems, windows;
    };
    class CElementStart;
    class CElementEnd;
    class CFirstPassStart final : public virtual Core::TIArgReturnCommand<bool, const IConstNamedAttributes&>
    {
    public:
        explicit CFirstPassStart(std::function<bool(const IConstNamedAttributes&)> start)
            : m_start(std::move(start))
        {
        }
        bool Execute(const IConstNamedAttributes& attributes) override { return m_start(attributes); }

    private:
        std::function<bool(const IConstNamedAttributes&)> m_start;
    };

    // The element's cell, placed and made the current parent; ok is false when a step of it
    // failed. Null only without a widget.
    template <class Cell, class Widget>
    Layout::IGroupLayoutCell* MakeWidgetCell(Widget* widget, const IConstNamedAttributes& attributes, int a,
                                             int b, int c, bool& ok);
    SLevelPushes RecordLevels() const;
    bool RunEnd(EEnd end);
    bool PreParseElement(const char* element, const IConstNamedAttributes& attributes);
    bool PreParseCanvas(const IConstNamedAttributes& attributes);
    bool PreParseMenuItem(const IConstNamedAttributes& attributes);
    bool PreParseView3D(const IConstNamedAttributes& attributes);
    bool PreParseNestedSkin(const IConstNamedAttributes& attributes);

public:
    // The parser context parts a nested skin imports ("import_variables", "import_templates",
    // "import_defines": each unless "false" or "0").
    static int ReadImportFlags(const IConstNamedAttributes& attributes);

protected:
    const SParentRecord& CurrentParent() const;
    void PushParent(const SParentRecord& parent, const SLastChildren& last);

    bool m_isTopLevelSkin = false;
    double m_elementScaling = 1.0;
    CSkinParser* m_parser;
    Core::IMessageLog* m_log;
    void* m_context;
    CSkinModelFactory m_factory;
    ISkinUI* m_host;
    ISkinUI* m_outerHost;
    bool m_showRootAtEnd = true;
    CHandlerState m_base;
    GUI::IWidget* m_scriptWidgetObject = nullptr;
    std::vector<std::unique_ptr<SCustomWidgetParser>> m_customParsers;
    std::vector<std::unique_ptr<Core::TIReturnCommand<bool>>> m_postOpenCommands;
    std::vector<Layout::ILayoutCell*> m_topLevelCells;

    std::deque<Layout::IGroupLayoutCell*> m_groupCells;
    std::deque<Layout::IGroupLayoutCell*> m_tables;
    std::deque<I3DObject*> m_3DObjects;
    std::deque<SParentRecord> m_parents;
    std::deque<SLastChildren> m_lastChildren;
    std::deque<SFontEntry> m_fonts;
    std::deque<double> m_escapements;
    std::deque<SRGBColor> m_textColors;
    std::deque<IMenuItem*> m_menuItems;
    std::deque<ISkinWidgetOpenList*> m_windows;
    std::vector<SLevelPushes> m_levelRecords;
    std::vector<std::pair<std::string, StartFunction>> m_builders;
    std::vector<std::pair<std::string, StartFunction>> m_firstPassExtra;
    std::vector<std::pair<std::string, EndFunction>> m_ends;
    void* m_currentPopupMenu = nullptr;
    int m_maxUICollectionItems = 1000;
    std::string m_itemScope;
    std::unique_ptr<Graphics::IFont> m_defaultTooltipFont;
};

// 20 significant digits in the "C" locale, no trailing zeros (the PIXEL_SCALE_FACTOR text).
std::string FormatScaleFactor(double value);

} // namespace Orlo::AppEngine
