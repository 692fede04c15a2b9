/*
 * Wraps a connection so that reading fails once more than a set number of bytes has come in since
 * the last delivered message. Reads first hand out the bytes taken off the connection earlier,
 * then go on to the base, and both paths run through one counter. Writing and closing go to the
 * base. The owner has to report each delivered message with messageBoundedStreamDelivered,
 * otherwise the count runs on across messages; once the limit is passed, that report no longer
 * helps.
 */
#include "app/services/client/core/message_bounded_stream.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstring>

namespace quatrima {
namespace {

// ---- The input side: hands out what the handshake read ahead, then the base, and counts -------

struct BoundedInput {
  // The parent instance must stay the first member: GObject casts between the two by address.
  GInputStream parent;
  GInputStream* base;
  // Held by pointer because GObject hands out zeroed memory and runs no C++ constructors; init
  // creates the string and finalize deletes it.
  std::string* readAhead;
  std::size_t readAheadAt;
  std::uint64_t sinceMessage;
  std::uint64_t limit;
  // Latched: nothing sets it back, so a stream that went over the limit stays failed.
  gboolean passed;
};

struct BoundedInputClass {
  GInputStreamClass parent_class;
};

void bounded_input_pollable_init(GPollableInputStreamInterface* iface);

// Registering the pollable interface lets a main loop wait on this stream instead of blocking in a
// read.
G_DEFINE_TYPE_WITH_CODE(BoundedInput, bounded_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, bounded_input_pollable_init))

BoundedInput* asBoundedInput(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, bounded_input_get_type(), BoundedInput);
}

bool readAheadLeft(const BoundedInput* self) { return self->readAheadAt < self->readAhead->size(); }

// Call only while readAheadLeft() holds, since a result of 0 would read as end of stream. With 10
// bytes left and a count of 4, successive calls return 4, 4 and 2.
gssize takeReadAhead(BoundedInput* self, void* buffer, gsize count) {
  const std::size_t size = std::min<std::size_t>(count, self->readAhead->size() - self->readAheadAt);
  std::memcpy(buffer, self->readAhead->data() + self->readAheadAt, size);
  self->readAheadAt += size;
  return static_cast<gssize>(size);
}

// Counts what a read brought. Once the message passes the limit every read fails: the
// connection is over, and nothing more of that message may pile up.
gssize counted(BoundedInput* self, gssize count, GError** error) {
  // With a limit of 100, reads of 60 and 40 bytes still succeed; one more byte makes 101, and the
  // read that brought it fails too.
  if (count > 0 && !self->passed) {
    self->sinceMessage += static_cast<std::uint64_t>(count);
    self->passed = self->sinceMessage > self->limit;
  }
  if (!self->passed) return count;
  // A negative count means the base has already filled in the error, which must not be set twice.
  if (count >= 0) {
    g_set_error_literal(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG,
                        "Sunucudan gelen mesaj izin verilen boyutu aştı.");
  }
  return -1;
}

gssize bounded_input_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                          GError** error) {
  BoundedInput* self = asBoundedInput(stream);
  // A read never mixes the two sources, so it returns what is at hand without blocking on the base
  // for more.
  if (readAheadLeft(self)) return counted(self, takeReadAhead(self, buffer, count), error);
  return counted(self, g_input_stream_read(self->base, buffer, count, cancellable, error), error);
}

gssize bounded_input_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  BoundedInput* self = asBoundedInput(stream);
  if (readAheadLeft(self)) return counted(self, takeReadAhead(self, buffer, count), error);
  // The interface method receives no cancellable: GIO checks it before calling here, hence the
  // nullptr.
  return counted(
      self, g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->base), buffer, count, nullptr, error),
      error);
}

// The base is closed with the whole connection (BoundedStream's close).
gboolean bounded_input_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

// Answers without asking the base, so the base's input has to be pollable itself; the methods
// around this one cast it to that interface.
gboolean bounded_input_can_poll(GPollableInputStream*) { return TRUE; }

gboolean bounded_input_is_readable(GPollableInputStream* stream) {
  BoundedInput* self = asBoundedInput(stream);
  // Asking only the base would leave a reader waiting for bytes that have already been taken off
  // it.
  return readAheadLeft(self) || g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(self->base));
}

GSource* bounded_input_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  BoundedInput* self = asBoundedInput(stream);
  // Bytes read ahead are ready at once; otherwise wait for the base, as GIO's own filter
  // streams do.
  GSource* child = readAheadLeft(self)
                       ? g_timeout_source_new(0)
                       : g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(self->base), nullptr);
  // The cancellable sits on the outer source, so the child needs none. The outer source takes its
  // own reference to the child, which is why ours is dropped next; the caller owns the result.
  GSource* source = g_pollable_source_new_full(stream, child, cancellable);
  g_source_unref(child);
  return source;
}

void bounded_input_finalize(GObject* object) {
  BoundedInput* self = asBoundedInput(object);
  g_clear_object(&self->base);
  delete self->readAhead;
  G_OBJECT_CLASS(bounded_input_parent_class)->finalize(object);
}

// The zero limit is only a placeholder until newMessageBoundedStream fills it in; with it, the
// first byte read would already fail.
void bounded_input_init(BoundedInput* self) {
  self->base = nullptr;
  self->readAhead = new std::string();
  self->readAheadAt = 0;
  self->sinceMessage = 0;
  self->limit = 0;
  self->passed = FALSE;
}

void bounded_input_class_init(BoundedInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bounded_input_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = bounded_input_read;
  input->close_fn = bounded_input_close;
}

void bounded_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = bounded_input_can_poll;
  iface->is_readable = bounded_input_is_readable;
  iface->create_source = bounded_input_create_source;
  iface->read_nonblocking = bounded_input_read_nonblocking;
}

// ---- The connection: the bounded input beside the base's own output ---------------------------

struct BoundedStream {
  GIOStream parent;
  // Both this and the input are owned references, released in finalize.
  GIOStream* base;
  GInputStream* input;
};

struct BoundedStreamClass {
  GIOStreamClass parent_class;
};

G_DEFINE_TYPE(BoundedStream, bounded_stream, G_TYPE_IO_STREAM)

BoundedStream* asBoundedStream(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, bounded_stream_get_type(), BoundedStream);
}

GInputStream* bounded_stream_input(GIOStream* stream) { return asBoundedStream(stream)->input; }

// Outgoing bytes bypass the counter, as the limit concerns incoming messages only.
GOutputStream* bounded_stream_output(GIOStream* stream) {
  return g_io_stream_get_output_stream(asBoundedStream(stream)->base);
}

// Closing goes to the base as a whole, so a TLS connection ends its session properly.
gboolean bounded_stream_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
  return g_io_stream_close(asBoundedStream(stream)->base, cancellable, error);
}

void bounded_stream_close_async(GIOStream* stream, int priority, GCancellable* cancellable,
                                GAsyncReadyCallback callback, gpointer data) {
  // The task keeps this stream alive while the base closes, and carries the result to the caller's
  // callback.
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_io_stream_close_async(
      asBoundedStream(stream)->base, priority, cancellable,
      +[](GObject* base, GAsyncResult* result, gpointer taskData) {
        GTask* closing = G_TASK(taskData);
        GError* error = nullptr;
        if (g_io_stream_close_finish(G_IO_STREAM(base), result, &error)) {
          g_task_return_boolean(closing, TRUE);
        } else {
          // The task takes ownership of the error, so it is not freed here.
          g_task_return_error(closing, error);
        }
        // Drops the reference from g_task_new, which travelled through the base's close as its
        // user data.
        g_object_unref(closing);
      },
      task);
}

gboolean bounded_stream_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

// GIOStream closes a still open stream during dispose, and that close needs the base; so the
// references are let go only here, afterwards.
void bounded_stream_finalize(GObject* object) {
  BoundedStream* self = asBoundedStream(object);
  g_clear_object(&self->input);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(bounded_stream_parent_class)->finalize(object);
}

void bounded_stream_init(BoundedStream* self) {
  self->base = nullptr;
  self->input = nullptr;
}

void bounded_stream_class_init(BoundedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bounded_stream_finalize;
  GIOStreamClass* stream = G_IO_STREAM_CLASS(klass);
  stream->get_input_stream = bounded_stream_input;
  stream->get_output_stream = bounded_stream_output;
  stream->close_fn = bounded_stream_close;
  stream->close_async = bounded_stream_close_async;
  stream->close_finish = bounded_stream_close_finish;
}

}  // namespace

// Takes its own references, so the caller keeps its reference to the base and owns the returned
// stream. Bytes in `alreadyRead` count towards the first message like any others.
GIOStream* newMessageBoundedStream(GIOStream* base, std::string alreadyRead, std::uint64_t limit) {
  auto* input = asBoundedInput(g_object_new(bounded_input_get_type(), nullptr));
  input->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(base)));
  *input->readAhead = std::move(alreadyRead);
  input->limit = limit;
  auto* stream = asBoundedStream(g_object_new(bounded_stream_get_type(), nullptr));
  stream->base = G_IO_STREAM(g_object_ref(base));
  // The reference from g_object_new moves into the stream, so no further one is taken.
  stream->input = G_INPUT_STREAM(input);
  return G_IO_STREAM(stream);
}

void messageBoundedStreamDelivered(GIOStream* stream) {
  // A stream of another type is left alone, so callers need not know whether theirs is bounded.
  if (!G_TYPE_CHECK_INSTANCE_TYPE(stream, bounded_stream_get_type())) return;
  asBoundedInput(asBoundedStream(stream)->input)->sinceMessage = 0;
}

}  // namespace quatrima
