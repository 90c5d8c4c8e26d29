// ORLA surround virtualizer: the whole public interface.
//
// A host creates one technology object with ZelCreateTechInstance, configures it with a sample rate and
// channel counts, sets its 24 numbered integer parameters, hands it interleaved 32-bit float audio through
// Process and gives it back to ZelDestroyTechInstance. Every operation of slots 2 to 9 is serialized by the
// object's own lock, so a control thread may set parameters while an audio thread processes.
//
// The virtual table is laid out in the slot order below. GCC and Clang on Linux use the Itanium layout (the
// virtual destructor takes two entries at the top); on Windows the table is the one a host built with
// Microsoft's compiler expects (one scalar deleting destructor entry taking a flags word; thiscall for
// every operation on 32-bit Windows, the one 64-bit calling convention on 64-bit Windows), whichever
// compiler builds the host.
//
// C hosts include the same header: it declares the table as a struct of function pointers for the
// platform's layout and the helpers orla_configure, orla_set, orla_get, orla_process and the rest, so no
// host counts slots by hand.
#ifndef ORLA_ORLA_H
#define ORLA_ORLA_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(ORLA_BUILDING_LIBRARY)
#    define ORLA_EXPORT
#  else
#    define ORLA_EXPORT __declspec(dllimport)
#  endif
#  if defined(_M_IX86) || defined(__i386__)
#    define ORLA_THISCALL __thiscall
#  else
#    define ORLA_THISCALL
#  endif
#  define ORLA_CDECL __cdecl
#else
#  define ORLA_EXPORT __attribute__((visibility("default")))
#  define ORLA_THISCALL
#  define ORLA_CDECL
#endif

// A GCC- or Clang-compiled Windows host (or the library itself built with mingw-w64) would otherwise emit
// two destructor entries in slot 0 and shift every later slot by one; it declares the single MSVC entry.
#if defined(_WIN32) && !defined(_MSC_VER)
#  define ORLA_MSVC_DELETING_DESTRUCTOR 1
#else
#  define ORLA_MSVC_DELETING_DESTRUCTOR 0
#endif

#ifdef __cplusplus

/// The 16-byte technology identifier {33584D79-B7A6-4A8F-A1C8-0694D37C12B4} in GUID byte layout.
typedef const void* OrlaTechnologyId;

struct IZelTechWrapper {
#if ORLA_MSVC_DELETING_DESTRUCTOR
  /// Slot 0: the scalar deleting destructor; bit 0 of flags frees the memory. Returns the object.
  virtual void* ORLA_THISCALL ScalarDeletingDestructor(unsigned int flags) = 0;

 protected:
  ~IZelTechWrapper() {}  // takes no slot; a host destroys the object with ZelDestroyTechInstance

 public:
#else
  virtual ~IZelTechWrapper() {}
#endif
  /// 1 when the last Configure was accepted, else 0. Takes no lock.
  virtual int32_t ORLA_THISCALL IsConfigured() = 0;
  /// Switches deferred parameter mode on or off; discards every queued change on every call.
  virtual void ORLA_THISCALL SetDeferredMode(bool deferred) = 0;
  /// Applies every queued change in order, then empties the queue.
  virtual void ORLA_THISCALL ApplyDeferred() = 0;
  /// Accepts 2, 4 or 6 input channels and 2 or more output channels at any sample rate.
  virtual bool ORLA_THISCALL Configure(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                                       bool enableAllBlocks) = 0;
  /// Blob parameters are not supported by this technology (false unless queued in deferred mode).
  virtual bool ORLA_THISCALL SetParameterBlob(uint32_t id, const void* data, uint32_t byteCount) = 0;
  /// Sets parameter id (0..23) to value in host units.
  virtual bool ORLA_THISCALL SetParameter(uint32_t id, int32_t value) = 0;
  virtual bool ORLA_THISCALL GetParameterBlob(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  /// Reads parameter id (0..23) back in host units; false and *value untouched for an unknown id.
  virtual bool ORLA_THISCALL GetParameter(uint32_t id, int32_t* value) = 0;
  /// Processes frames interleaved frames; input holds the configured input count per frame, output the
  /// configured output count. Input and output may be the same buffer when outputs <= inputs.
  virtual bool ORLA_THISCALL Process(const float* input, uint32_t frames, float* output) = 0;
  /// Pointer to the 16 identifier bytes, valid while the library is loaded.
  virtual OrlaTechnologyId ORLA_THISCALL GetTechnologyId() = 0;
};

struct IZelTechWrapperEx : IZelTechWrapper {
  virtual void ORLA_THISCALL Reserved1() = 0;
  virtual void ORLA_THISCALL Reserved2() = 0;
};

extern "C" {
#endif /* __cplusplus */

#ifdef __cplusplus
ORLA_EXPORT IZelTechWrapper* ORLA_CDECL ZelCreateTechInstance(void);
ORLA_EXPORT void ORLA_CDECL ZelDestroyTechInstance(IZelTechWrapper* object);
#else
/* C hosts see the object as a pointer to its virtual table, declared below in slot order for the layout of
 * the platform, and call it through the orla_ helpers, which hide the calling convention. */
#include <stdbool.h>

/* How a C compiler reaches a thiscall operation on 32-bit Windows. GCC and Clang have a thiscall attribute
 * for plain function pointers. Microsoft's C compiler has none; it calls with fastcall and a dummy second
 * argument, which puts the object in ECX, the dummy in EDX and the rest on the stack for the callee to
 * pop, exactly as thiscall does. A host may define ORLA_C_FASTCALL_THIS to 1 to take that form itself.
 * 64-bit Windows and Linux have one calling convention for every operation: there the macro changes
 * nothing. */
#if !defined(ORLA_C_FASTCALL_THIS)
#  if defined(_MSC_VER) && !defined(__clang__) && defined(_M_IX86)
#    define ORLA_C_FASTCALL_THIS 1
#  else
#    define ORLA_C_FASTCALL_THIS 0
#  endif
#endif
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__)) && ORLA_C_FASTCALL_THIS
#  define ORLA_C_CALL __fastcall
#  define ORLA_C_SELF IZelTechWrapper* self, void* unusedEdx
#  define ORLA_C_THIS(object) (object), (void*)0
#elif defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#  define ORLA_C_CALL __attribute__((__thiscall__))
#  define ORLA_C_SELF IZelTechWrapper* self
#  define ORLA_C_THIS(object) (object)
#else
#  define ORLA_C_CALL
#  define ORLA_C_SELF IZelTechWrapper* self
#  define ORLA_C_THIS(object) (object)
#endif

typedef struct IZelTechWrapper IZelTechWrapper;
typedef struct IZelTechWrapperVtbl IZelTechWrapperVtbl;

/* The object as C sees it: the first word points to the table of its operations. */
struct IZelTechWrapper {
  const IZelTechWrapperVtbl* lpVtbl;
};

/* The virtual table in slot order. Truth values are one byte, IsConfigured a 32-bit 0 or 1. */
struct IZelTechWrapperVtbl {
#if defined(_WIN32)
  /* Slot 0: the scalar deleting destructor; bit 0 of flags frees the memory. Returns the object. */
  void*(ORLA_C_CALL* ScalarDeletingDestructor)(ORLA_C_SELF, unsigned int flags);
#else
  /* Slot 0 takes two entries: the destructor that leaves the memory, and the one that also frees it. */
  void (*Destructor)(IZelTechWrapper* self);
  void (*DeletingDestructor)(IZelTechWrapper* self);
#endif
  int32_t(ORLA_C_CALL* IsConfigured)(ORLA_C_SELF);                                   /* slot 1 */
  void(ORLA_C_CALL* SetDeferredMode)(ORLA_C_SELF, bool deferred);                    /* slot 2 */
  void(ORLA_C_CALL* ApplyDeferred)(ORLA_C_SELF);                                     /* slot 3 */
  bool(ORLA_C_CALL* Configure)(ORLA_C_SELF, uint32_t sampleRate, uint32_t inputChannels,
                               uint32_t outputChannels, bool enableAllBlocks);       /* slot 4 */
  bool(ORLA_C_CALL* SetParameterBlob)(ORLA_C_SELF, uint32_t id, const void* data,
                                      uint32_t byteCount);                           /* slot 5 */
  bool(ORLA_C_CALL* SetParameter)(ORLA_C_SELF, uint32_t id, int32_t value);          /* slot 6 */
  bool(ORLA_C_CALL* GetParameterBlob)(ORLA_C_SELF, uintptr_t a, uintptr_t b,
                                      uintptr_t c);                                  /* slot 7 */
  bool(ORLA_C_CALL* GetParameter)(ORLA_C_SELF, uint32_t id, int32_t* value);         /* slot 8 */
  bool(ORLA_C_CALL* Process)(ORLA_C_SELF, const float* input, uint32_t frames,
                             float* output);                                         /* slot 9 */
  const void*(ORLA_C_CALL* GetTechnologyId)(ORLA_C_SELF);                            /* slot 10 */
  void(ORLA_C_CALL* Reserved1)(ORLA_C_SELF);                                         /* slot 11 */
  void(ORLA_C_CALL* Reserved2)(ORLA_C_SELF);                                         /* slot 12 */
};

ORLA_EXPORT IZelTechWrapper* ORLA_CDECL ZelCreateTechInstance(void);
ORLA_EXPORT void ORLA_CDECL ZelDestroyTechInstance(IZelTechWrapper* object);

/* The operations by name. Each does what the C++ member of the same name does. */
static inline int32_t orla_is_configured(IZelTechWrapper* o) {
  return o->lpVtbl->IsConfigured(ORLA_C_THIS(o));
}
static inline void orla_set_deferred(IZelTechWrapper* o, bool deferred) {
  o->lpVtbl->SetDeferredMode(ORLA_C_THIS(o), deferred);
}
static inline void orla_apply_deferred(IZelTechWrapper* o) { o->lpVtbl->ApplyDeferred(ORLA_C_THIS(o)); }
static inline bool orla_configure(IZelTechWrapper* o, uint32_t sampleRate, uint32_t inputChannels,
                                  uint32_t outputChannels, bool enableAllBlocks) {
  return o->lpVtbl->Configure(ORLA_C_THIS(o), sampleRate, inputChannels, outputChannels, enableAllBlocks);
}
static inline bool orla_set_blob(IZelTechWrapper* o, uint32_t id, const void* data, uint32_t byteCount) {
  return o->lpVtbl->SetParameterBlob(ORLA_C_THIS(o), id, data, byteCount);
}
static inline bool orla_set(IZelTechWrapper* o, uint32_t id, int32_t value) {
  return o->lpVtbl->SetParameter(ORLA_C_THIS(o), id, value);
}
static inline bool orla_get_blob(IZelTechWrapper* o, uintptr_t a, uintptr_t b, uintptr_t c) {
  return o->lpVtbl->GetParameterBlob(ORLA_C_THIS(o), a, b, c);
}
static inline bool orla_get(IZelTechWrapper* o, uint32_t id, int32_t* value) {
  return o->lpVtbl->GetParameter(ORLA_C_THIS(o), id, value);
}
static inline bool orla_process(IZelTechWrapper* o, const float* input, uint32_t frames, float* output) {
  return o->lpVtbl->Process(ORLA_C_THIS(o), input, frames, output);
}
/* The 16 identifier bytes; the pointer stays valid while the library is loaded. */
static inline const uint8_t* orla_technology_id(IZelTechWrapper* o) {
  return (const uint8_t*)o->lpVtbl->GetTechnologyId(ORLA_C_THIS(o));
}
static inline void orla_reserved1(IZelTechWrapper* o) { o->lpVtbl->Reserved1(ORLA_C_THIS(o)); }
static inline void orla_reserved2(IZelTechWrapper* o) { o->lpVtbl->Reserved2(ORLA_C_THIS(o)); }
#endif

#ifdef __cplusplus
}
#endif

/* Parameter ids, in host units. */
enum OrlaParameterId {
  ORLA_PARAM_PROCESSING_ENABLE = 0,        /* flag */
  ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT = 1, /* flag */
  ORLA_PARAM_INPUT_GAIN = 2,               /* dB */
  ORLA_PARAM_OUTPUT_GAIN = 3,              /* dB */
  ORLA_PARAM_BYPASS_GAIN = 4,              /* dB */
  ORLA_PARAM_INPUT_MODE = 5,               /* 0 stereo, 1 5.1, 2 stereo through the network, 3 quad */
  ORLA_PARAM_OUTPUT_MODE = 6,              /* 0 speakers, 1 headphones, 2 six channels (needs id 1) */
  ORLA_PARAM_STEREO_BASS_ENABLE = 7,       /* flag */
  ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE = 8, /* 0..7: 40, 60, 100, 150, 200, 250, 300, 400 Hz */
  ORLA_PARAM_STEREO_BASS_LEVEL = 9,        /* percent */
  ORLA_PARAM_CENTER_SHELF_LEVEL = 10,      /* percent */
  ORLA_PARAM_STEREO_PRESENCE_LEVEL = 11,   /* percent */
  ORLA_PARAM_CENTER_PRESENCE_LEVEL = 12,   /* percent */
  ORLA_PARAM_SURROUND_LEVEL = 13,          /* percent */
  ORLA_PARAM_SPATIAL_ENABLE = 14,          /* flag */
  ORLA_PARAM_SPATIAL_MODE = 15,            /* 0 mid/side, 1 cross-feed, 2 mono band */
  ORLA_PARAM_SPATIAL_SPACE_LEVEL = 16,     /* percent */
  ORLA_PARAM_SPATIAL_CENTER_LEVEL = 17,    /* percent */
  ORLA_PARAM_LIMITER_DEPTH = 18,           /* percent */
  ORLA_PARAM_STEREO_SHELF_LEVEL = 19,      /* percent */
  ORLA_PARAM_CROSSOVER_CHOICE = 20,        /* 0..3: 80, 120, 160, 200 Hz */
  ORLA_PARAM_LFE_BASS_ENABLE = 21,         /* flag */
  ORLA_PARAM_LFE_BASS_SPEAKER_SIZE = 22,   /* 0..7 as id 8 */
  ORLA_PARAM_LFE_BASS_LEVEL = 23,          /* percent */
  ORLA_PARAM_COUNT = 24
};

#endif /* ORLA_ORLA_H */
