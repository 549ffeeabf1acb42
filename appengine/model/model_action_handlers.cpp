/*
 * Turns the action, trigger and timer elements of a skin document into objects of the model being
 * built. Each start handler checks the attributes, creates its object and registers it with the
 * owner model; false means failure, while an action that IsWanted turns down is skipped with true.
 * Objects referred to by name are not looked up on the spot but queued on the factory as links and
 * relinks. StartAction chooses between script actions and custom ones from a registered factory.
 * The URL opener is the one global here, read when a URL action is made.
 */
#include "appengine/model/model_action_handlers.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_action.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_param_handlers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/text_utilities.h"
#include "datamodel/parametrized_captures.h"
#include "datamodel/string_capture.h"
#include "math/formula/formula_builders.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CAction;

namespace {

// Atomic because it may be set on another thread than the one that parses. Null, the start value,
// is passed on to the command as it is.
std::atomic<COpenUrlFunctionWrapperCommand::Opener> g_urlOpener{nullptr};

bool IsEmptyText(const char* text)
{
    return !text || !*text;
}

// Logs an error; false, for the handler to return.
bool Fail(const CSkinModelFactory& factory, const std::string& text)
{
    LogModelMessage(factory, 0, text.c_str());
    return false;
}

// The engine of the enclosing model when there is one, else the model's own.
IAppScriptEngine* FindScriptEngine(CSkinModelFactory& factory)
{
    return factory.GetTargetModel().GetScriptEngine();
}

// A command over script code, located at the element; null while collection prototypes are built
// (nothing is compiled then).
Core::ICommand* MakeScriptCommand(CSkinModelFactory& factory, IAppScriptEngine& engine, const char* code,
                                  const char* thisId)
{
    // The caller passes this null on to CAction, which is then inert: the prototype still gets the
    // action object, but one with nothing to run.
    if (factory.IsPrototypeBuild())
        return nullptr;
    CSkinParser* parser = factory.GetParser();
    const char* file = parser ? parser->GetCurrentFile() : nullptr;
    const int line = parser ? parser->GetCurrentLine() - 1 : 0;
    return engine.CreateScriptCommand(Core::TextOrEmpty(code), thisId, file, line);
}

// Registers an action the model keeps and disconnects when it stops; false when refused.
bool AddDisconnectableAction(CSkinModelFactory& factory, const char* id,
                             DataModel::Objects::IConstActionWrapper* action)
{
    return factory.GetOwnerModel()->AddActionWrapper(id, action, &factory.GetWantedIds(), 1);
}

bool StartScriptAction(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    IAppScriptEngine* engine = FindScriptEngine(factory);
    if (!engine)
        return Fail(factory, "no script engine available, cannot use script actions.");
    const char* id = attributes.GetValue("id");
    if (IsEmptyText(id))
        return Fail(factory, "cannot create script action, id field is empty");
    // Comes before the wanted test, so even an action skipped below has its required ids asked
    // for. After a pre-parse this step is left out.
    if (!factory.IsPreParsed())
        factory.RequireIds(attributes.GetValue("requires"), &factory.GetExposedIds());
    if (!IsWanted(factory, id))
        return true;
    auto* action = new CAction(MakeScriptCommand(factory, *engine, attributes.GetValue("script"), id), true);
    bool result = ExposeEnabled(factory, *action, attributes, nullptr);
    // The call stands left of && so that it runs even after a failure; the other way round, one
    // bad attribute would keep the action from being registered below.
    result = ReadObjectInfo(factory, action->GetEditableInfo(), attributes, nullptr) && result;
    result = AddDisconnectableAction(factory, id, action) && result;
    factory.RegisterPersistentAndExposed(id, attributes);
    return result;
}

// Asks the entry's factory for an action and wraps it for the model. The factory sees the
// attributes before the id is checked, and an action dropped for an empty id or as unwanted is
// deleted by the unique_ptr.
bool CreateCustomAction(CSkinModelFactory& factory, const SActionFactoryEntry& entry,
                        const IConstNamedAttributes& attributes)
{
    ICustomActionFactory* maker = entry.factory.Get();
    std::unique_ptr<ICustomAction> action(maker ? maker->CreateAction(attributes) : nullptr);
    if (!action)
        return false;
    const char* id = attributes.GetValue("id");
    if (IsEmptyText(id))
        return Fail(factory, std::string("Cannot create action of type ") +
                                 Core::TextOrEmpty(entry.typeName.GetString()) + ": id field is empty.");
    if (!IsWanted(factory, id))
        return true;
    auto* wrapper = new CCustomActionWrapper(action.release());
    bool result = ExposeEnabled(factory, *wrapper, attributes, nullptr);
    result = ReadObjectInfo(factory, wrapper->GetEditableInfo(), attributes, nullptr) && result;
    // A refused action stays unreachable, so it connects to nothing.
    if (!AddDisconnectableAction(factory, id, wrapper))
        return false;
    // Queued last, once the model has accepted the wrapper, since the link is given a reference to
    // it.
    factory.QueueLink(new CCustomActionConnect(factory, *wrapper));
    return result;
}

bool StartAction(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* type = attributes.GetValue("type");
    if (type && std::strcmp(type, "Script") == 0)
        return StartScriptAction(factory, attributes);
    const SActionFactoryEntry* entry = type ? factory.FindActionFactory(type) : nullptr;
    const bool result = entry && CreateCustomAction(factory, *entry, attributes);
    // Custom types are registered here whether or not they were built, and so is an unknown type
    // with an id. A script action has returned above and does this itself.
    const char* id = attributes.GetValue("id");
    if (!IsEmptyText(id))
        factory.RegisterPersistentAndExposed(id, attributes);
    if (!entry)
        return Fail(factory, std::string(Core::TextOrEmpty(type)) + ": unkown action type");
    return result;
}

// Builds an action that opens a URL, the one function known here. The wanted test comes before the
// checks of function and arg_url, so an unwanted action passes with true even when those are
// wrong.
bool StartFunctionInvokeAction(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (IsEmptyText(id))
        return Fail(factory, "Cannot create action, id field is empty.");
    if (!IsWanted(factory, id))
        return true;
    const char* function = attributes.GetValue("function");
    if (IsEmptyText(function))
        return Fail(factory, "Cannot create action, 'function' field is empty.");
    if (std::strcmp(function, "OpenUrl") != 0)
        return Fail(factory, std::string(function) + ": unkown function");
    const char* url = attributes.GetValue("arg_url");
    if (!url)
        return Fail(factory, "Cannot create action, 'arg_url' field is empty.");

    ISkinModel& model = *factory.GetOwnerModel();
    // The opener is read once, here: a later SetOpenUrlOpener does not reach a command already
    // made.
    auto* command = new COpenUrlFunctionWrapperCommand(nullptr, g_urlOpener.load());
    // The skin's log when the command runs: the factory's may be a collection item's build log.
    command->SetLogSource(&factory.GetTargetModel().GetObjects());
    auto* action = new CAction(command, true);
    model.AddDisconnectable(command, 0);
    const size_t length = std::strlen(url);
    // Text in single quotes is a literal: 'abc' has length 5 and gives the 3 characters from index
    // 1. The length test keeps a lone quote, which is both first and last character, from counting
    // as a pair; two quotes give an empty string.
    if (length >= 2 && url[0] == '\'' && url[length - 1] == '\'') {
        auto* literal = new DataModel::Objects::CCaptureString(std::string(url + 1, length - 2).c_str());
        AdoptObject(model, literal);
        command->Connect(*literal);
    } else {
        factory.QueueRelink(url,
                            std::make_unique<TPointerRelink<COpenUrlFunctionWrapperCommand,
                                                            DataModel::Objects::IConstCaptureString>>(
                                *command, &COpenUrlFunctionWrapperCommand::SetUrl),
                            true);
    }
    model.AddAction(id, action, &factory.GetWantedIds(), 1);
    return true;
}

// Makes one trigger for each listed event, all sharing one condition and, if a script is given,
// one script action. Two events thus give two triggers but a single script command.
bool StartActionTrigger(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* actionId = attributes.GetValue("action_id");
    const char* script = attributes.GetValue("script");
    const char* eventId = attributes.GetValue("event_id");
    const char* eventIds = attributes.GetValue("event_ids");
    if (IsEmptyText(actionId) && IsEmptyText(script))
        return Fail(factory, "Cannot create action trigger: empty 'action_id' and 'script' attributes.");
    if (IsEmptyText(eventId) && IsEmptyText(eventIds))
        return Fail(factory, "Cannot create action trigger: 'event_id' field is empty.");

    ISkinModel& model = *factory.GetOwnerModel();
    bool result = true;
    CAction* scriptAction = nullptr;
    if (script) {
        if (IAppScriptEngine* engine = FindScriptEngine(factory)) {
            if (!factory.IsPreParsed())
                factory.RequireIds(attributes.GetValue("requires"), &factory.GetExposedIds());
            // This action has no id, so it is registered for disconnection alone and no other
            // element can name it.
            scriptAction = new CAction(MakeScriptCommand(factory, *engine, script, nullptr), true);
            model.AddDisconnectable(scriptAction, 1);
        } else {
            Fail(factory, "no script engine available, cannot use script actions.");
        }
    }

    DataModel::Objects::CParametrizedParam* condition = nullptr;
    if (const char* formula = attributes.GetValue("condition_formula")) {
        if (auto* source = Math::BuildParametrizedConstantFormula(formula)) {
            condition = new DataModel::Objects::CParametrizedParam(source);
            model.AddDisconnectable(condition, 1);
            QueueFormulaReferences(factory, *condition, *source);
        } else {
            result = Fail(factory, "Cannot create action trigger, invalid condition formula.");
        }
    }

    const bool async = IsTrue(attributes, "async");
    // A filled event_ids wins and event_id is then ignored; the test above ensures that at least
    // one of them has text.
    Detail::ForEachListItem(IsEmptyText(eventIds) ? eventId : eventIds, [&](const char* event) {
        auto* trigger = new CActionTrigger(model.GetThreadInvoker(), factory.GetCaptureObject());
        model.AddPausable(trigger, 1);
        trigger->SetAsync(async);
        trigger->SetCondition(condition);
        // A script action exists already and is set directly; an action_id is only a name, so it
        // waits for the relink. When both are there, the script action wins.
        if (scriptAction)
            trigger->SetAction(scriptAction);
        else if (!IsEmptyText(actionId))
            factory.QueueRelink(actionId,
                                std::make_unique<TPointerRelink<CActionTrigger, DataModel::Objects::IConstAction>>(
                                    *trigger, &CActionTrigger::SetAction),
                                true);
        factory.QueueRelink(
            event, std::make_unique<TPointerRelink<CActionTrigger, Core::IEventProvider>>(*trigger, &CActionTrigger::SetEvent),
            true);
    });
    return result;
}

bool StartTimer(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (IsEmptyText(id))
        return Fail(factory, "Cannot create timer, id field is empty.");
    ISkinModel& model = *factory.GetOwnerModel();
    // A collection's prototype is built for its objects' names only: its timer never ticks.
    auto* timer = new CAppEngineTimer(factory.IsPrototypeBuild() ? nullptr : model.GetTimerProvider());
    // Adopted first: what is published over the timer goes before it.
    AdoptObject(model, timer);
    // A retired collection item's timer does not tick.
    model.AddRetirable(timer);
    ExposeEnabled(factory, *timer, attributes, nullptr);
    ExposeRefreshTime(factory, *timer, attributes, "refresh_time_ms");
    // Published only when used; the timer runs either way.
    const std::string elapsed = std::string(id) + ".elapsed";
    // The wanted test is made on the full name: with id tick it asks for tick.elapsed, not for
    // tick.
    if (IsWanted(factory, elapsed.c_str()))
        model.AddEventProvider(elapsed.c_str(), timer->GetElapsedEvent(), nullptr, 0);
    return true;
}

} // namespace

// The handlers above have internal linkage, so the parser can reach them only through these
// registrations. All four are bound to the same factory and so build into its model.
void RegisterModelActionHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "ACTION", factory, &StartAction);
    AddModelStartHandler(parser, "FUNCTION_INVOKE_ACTION", factory, &StartFunctionInvokeAction);
    AddModelStartHandler(parser, "ACTION_TRIGGER", factory, &StartActionTrigger);
    AddModelStartHandler(parser, "TIMER", factory, &StartTimer);
}

void SetOpenUrlOpener(COpenUrlFunctionWrapperCommand::Opener opener)
{
    g_urlOpener.store(opener);
}

} // namespace Orlo::AppEngine
