// The host commands: one row per command whose body is built (see dispatcher.h for the form).
// Each group lists its commands with their arguments in reading order; a command's row replaces
// its line once its body exists, so an unbuilt command stays "Command {} not found".

#include "base/file_save.h"
#include "base/video_streams.h"
#include "cache/message_cache.h"
#include "commands/dispatcher.h"
#include "gif/gif_shrink.h"
#include "media/video_prefetch.h"
#include "net/download.h"
#include "net/google_login.h"
#include "net/link_metadata.h"
#include "spell/spell_check.h"
#include "window/tray_commands.h"
#include "window/window_commands.h"

namespace kolvane {

// The table is built at the first call and shared by later ones; a function-local static is
// constructed once even if several threads arrive together. A call gets here by name:
// invoke_host_command passes the name and the JSON payload to handle_invoke, and a name without a
// row ends in the "not found" error. Raw bytes sent with a call are put into that payload under
// their own key first, which is how a kind::Bytes argument can be bound by name like the others.
const CommandTable& host_command_table() {
  // A row holds the command's name, where its body runs, and the function with its binders. The
  // quoted argument names are payload keys, so renaming one breaks its callers. opt marks what a
  // call may leave out: save_message needs five arguments and takes six more if given. Injected
  // values stand where the function takes them, first in download_file_to_path but last in
  // save_bytes_to_path. The six message-cache rows share one lane, so a get_messages asked after a
  // save_message runs after it; moving either row elsewhere would lose that order. A body on Loop
  // holds up the event loop while it runs.
  static const CommandTable table{
      // Message cache: off the loop, one at a time in the order asked.
      {"get_messages", Runs::CacheLane,
       command(get_messages, arg<kind::Text>("channel"), arg<kind::Text>("accountOwner"),
               arg<kind::Integer>("limit"), opt<kind::Text>("beforeId"), inject_db)},
      {"get_messages_by_ids", Runs::CacheLane,
       command(get_messages_by_ids, arg<kind::Text>("channel"), arg<kind::Text>("accountOwner"),
               arg<kind::TextList>("ids"), inject_db)},
      {"get_all_last_messages", Runs::CacheLane,
       command(get_all_last_messages, arg<kind::Text>("accountOwner"), inject_db)},
      {"save_message", Runs::CacheLane,
       command(save_message, arg<kind::Text>("id"), arg<kind::Text>("accountOwner"),
               arg<kind::Text>("author"), opt<kind::Text>("avatar"), arg<kind::Text>("text"),
               arg<kind::Text>("channel"), opt<kind::Text>("msgType"), opt<kind::Text>("fileData"),
               opt<kind::Text>("timestamp"), opt<kind::Integer>("status"),
               opt<kind::Text>("replyTo"), inject_db)},
      {"save_messages_batch", Runs::CacheLane,
       command(save_messages_batch, arg<kind::ChatMessages>("messages"), inject_db)},
      {"sync_messages_sqlite", Runs::CacheLane,
       command(sync_messages_sqlite, arg<kind::Text>("channel"), arg<kind::Text>("accountOwner"),
               arg<kind::MessageMetas>("meta"), inject_db)},

      // Sign-in launch.
      {"start_google_login", Runs::Loop,
       command(static_cast<Status (*)(const std::shared_ptr<AppHandle>&)>(start_google_login),
               inject_app)},

      // Spell checking: one checker, off the loop, answers in the order asked.
      {"get_spell_suggestions", Runs::SpellLane,
       command(get_spell_suggestions, arg<kind::Text>("word"), inject_spell)},
      {"add_to_dictionary", Runs::SpellLane,
       command(add_to_dictionary, arg<kind::Text>("word"), inject_spell)},
      {"check_autocorrect", Runs::SpellLane,
       command(check_autocorrect, arg<kind::Text>("text"), inject_spell)},

      // Window and process (Loop unless noted).
      {"set_minimize_to_tray", Runs::Loop,
       command(set_minimize_to_tray, arg<kind::Boolean>("enabled"), inject_state)},
      {"trigger_os_syscommand", Runs::Loop,
       command(trigger_os_syscommand, inject_window, arg<kind::Text>("operationType"))},
      {"reset_microphone_permission", Runs::Loop,
       command(reset_microphone_permission, inject_app, arg<kind::Text>("origin"))},
      {"sync_view_preset", Runs::Loop,
       command(sync_view_preset, arg<kind::Byte>("preset"), opt<kind::Text>("language"))},
      {"get_window_topmost_state", Runs::Loop, command(get_window_topmost_state, inject_window)},
      {"set_window_opacity_level", Runs::Loop,
       command(set_window_opacity_level, inject_window, arg<kind::Byte>("percent"))},
      {"set_process_scheduler_priority", Runs::Loop,
       command(set_process_scheduler_priority, arg<kind::U32>("targetPriority"))},
      {"get_cli_args", Runs::Loop, command(get_cli_args)},
      {"get_device_id", Runs::Task, command(get_device_id)},
      {"relaunch", Runs::Loop, command(relaunch, inject_app)},

      // Media and network (Loop unless noted).
      {"compress_gif", Runs::TaskPool, command(compress_gif, arg<kind::Bytes>("bytes"))},
      {"prefetch_video_head", Runs::TaskPool,
       command(prefetch_video_head, arg<kind::Text>("fileId"), arg<kind::Text>("token"),
               inject_app)},
      {"play_video_stream", Runs::Loop,
       command(play_video_stream, arg<kind::Text>("fileId"), inject_video_streams)},
      {"stop_video_stream", Runs::Loop,
       command(stop_video_stream, arg<kind::Text>("fileId"), inject_video_streams)},
      {"save_bytes_to_path", Runs::TaskPool,
       command(save_bytes_to_path, arg<kind::Bytes>("bytes"), arg<kind::Text>("path"), inject_app)},
      {"fetch_link_metadata", Runs::LinkPreviewLane,
       command(fetch_link_metadata, arg<kind::Text>("url"), inject_app)},
      {"download_file_to_path", Runs::TaskPool,
       command(download_file_to_path, inject_app, arg<kind::Text>("url"), arg<kind::Text>("path"))},
  };
  // The same object is returned each time and lasts until the process exits, so a caller may keep
  // the reference. It is const: rows are added or changed in the initializer above, not at run
  // time. The cast in the start_google_login row picks one overload, which the bare name could not
  // do.
  return table;
}

}  // namespace kolvane
