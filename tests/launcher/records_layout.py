#!/usr/bin/env python3
"""Layouts of the launcher's shared host records, written out field by field with ctypes (the C
ABI of this platform), independently of the C header. Prints "Record.field offset" lines and
"Record sizeof N".
"""
from ctypes import (POINTER, Structure, c_char, c_char_p, c_float, c_int32, c_size_t, c_uint8,
                    c_uint32, c_void_p, sizeof)

i32 = c_int32
text = c_char_p
ptr = c_void_p
fn = c_void_p


def chars(n):
    return c_char * n


class BiosVerify(Structure):
    _fields_ = [("usable", i32), ("validated", i32), ("message", chars(160)), ("needs_regen", i32)]


class DiscVerify(Structure):
    _fields_ = [("serial", chars(16)), ("region", chars(8)), ("iso_header_ok", i32), ("verdict", i32),
                ("track_count", i32), ("mount_ok", i32), ("toc_fingerprint", chars(65)),
                ("netplay_note", chars(163))]


class Memcard(Structure):
    _fields_ = [("valid", i32), ("used_blocks", i32), ("used", c_uint8 * 15)]


class Disc(Structure):
    _fields_ = [("number", i32), ("label", text), ("expected_path", text)]


class Settings(Structure):
    _fields_ = [
        ("window_scale", i32), ("fullscreen", i32), ("linear_filter", i32), ("widescreen", i32),
        ("sample_rate", i32), ("volume", i32), ("player_source", i32 * 8), ("pad_deadzone", i32 * 8),
        ("skip_launcher", i32), ("msu1_enabled", i32), ("msu1_dir", chars(512)), ("pad_mode", i32 * 8),
        ("aspect", i32), ("window_width", i32), ("renderer", i32), ("supersampling", i32),
        ("anti_aliasing", i32), ("texture_filter", i32), ("screen_kind", i32), ("frame_interp", i32),
        ("interp_fps", i32), ("spu_hq", i32), ("skip_fmv", i32), ("turbo_loads", i32), ("language", i32),
        ("bios_path", chars(512)), ("card_path", chars(512) * 2), ("card_inserted", i32 * 2),
        ("audio_device", chars(128)), ("accessory_rom", chars(512) * 4), ("accessory_save", chars(512) * 4),
        ("accessory_enabled", i32 * 4), ("mouse_enabled", i32), ("mouse_sensitivity", c_float),
        ("mouse_invert_x", i32), ("mouse_invert_y", i32), ("mouse_bind", i32 * 3), ("integer_scale", i32),
        ("hd_pack", i32), ("hd_pack_dir", chars(512)), ("ws_cells", i32), ("adaptive_view", i32),
        ("netplay_name", chars(64)), ("netplay_launch", c_uint8 * 236), ("pad_guid", chars(40) * 8),
        ("gyro_sensitivity", c_float), ("sharp_fractional", i32), ("affine_filter", i32),
        ("solar_zip", chars(16)), ("solar_country", chars(8)), ("solar_source", i32),
        ("solar_manual_step", i32), ("solar_full_sun", i32), ("display_layout", i32),
        ("geometry_correction", i32), ("perspective_texturing", i32), ("multitap", i32),
        ("multitap_analog", i32), ("assist_enabled", i32), ("key_binds", (i32 * 24) * 8),
        ("pad_binds", (i32 * 24) * 8), ("fast_forward_speed", i32), ("assist_keys", i32 * 8),
        ("assist_pads", i32 * 8), ("rewind_depth", i32), ("rewind_interval", i32),
        ("identity_text", chars(64)), ("shader_path", chars(512)), ("fmv_filter", i32), ("vsync", i32),
        ("rom_patch_enabled", i32), ("rom_patch_path", chars(512)), ("rom_patch_source", chars(512)),
        ("rom_patch_sha1", chars(41)), ("rom_patch_crc32", chars(11)), ("rewind_enabled", i32),
        ("disc_number", i32), ("virtual_stylus", i32), ("frame_blend", i32),
    ]


class Descriptor(Structure):
    _fields_ = [
        ("title", text), ("region", text), ("expected_crc32", c_uint32), ("check_crc32", i32),
        ("sha256_list", ptr), ("sha256_count", c_size_t), ("sha1_list", ptr), ("sha1_count", c_size_t),
        ("widescreen_offered", i32), ("port_count", i32), ("msu1_offered", i32), ("msu1_hint", text),
        ("msu1_patch_path", text), ("sram_path", text), ("system_name", text), ("system_id", text),
        ("config_ini_path", text), ("keybinds_path", text), ("pad_modes_offered", i32),
        ("pad_mode_selectable", i32), ("fixed_pad_mode", i32), ("hide_controller_panel", i32),
        ("aspect_bits", i32), ("window_size_offered", i32), ("renderer_offered", i32),
        ("supersampling_offered", i32), ("antialiasing_offered", i32), ("texture_filter_offered", i32),
        ("screen_kind_offered", i32), ("frame_interp_offered", i32), ("audio_offered", i32),
        ("skip_fmv_offered", i32), ("bios_offered", i32), ("deadzone_offered", i32), ("media_noun", text),
        ("language_labels", ptr), ("language_count", i32), ("disc_verify", fn), ("memcard_inspect", fn),
        ("boxart_path", text), ("aspect_labels", ptr), ("aspect_label_count", i32),
        ("aspect_experimental", i32), ("audio_devices", ptr), ("audio_device_count", i32),
        ("renderer_labels", ptr), ("renderer_count", i32), ("accessory_port_count", i32),
        ("accessory_verify", fn), ("bind_table_offered", i32), ("mouse_offered", i32),
        ("integer_scale_offered", i32), ("hd_pack_offered", i32), ("password_text_path", text),
        ("password_text_label", text), ("password_file_path", text), ("password_file_label", text),
        ("password_file_size", i32), ("password_offset", i32), ("zapper_offered", i32),
        ("solar_offered", i32), ("adaptive_view_offered", i32), ("lobby_offered", i32), ("netplay", ptr),
        ("open_lobby", i32), ("lobby_join_text", text), ("force_setup", i32), ("bios_verify", fn),
        ("prepare_text", text), ("prepare_done_text", text), ("build_text", text),
        ("build_done_text", text), ("build_after_prepare", i32), ("restart_after_build", i32),
        ("setup_required", i32), ("on_rom_persisted", fn), ("host_user_data", ptr), ("mod_provider", ptr),
        ("gyro_offered", i32), ("sharp_fractional_offered", i32), ("affine_filter_offered", i32),
        ("display_layout_labels", ptr), ("display_layout_count", i32), ("prepare_disc", fn),
        ("rebuild", fn), ("pgo_optimize", fn), ("fmv_timing_optimize", fn), ("toolchain_check", fn),
        ("toolchain_ensure", fn), ("pgo_text", text), ("pgo_done_text", text), ("fmv_timing_text", text),
        ("fmv_timing_done_text", text), ("toolchain_step", i32), ("perspective_offered", i32),
        ("rewind_offered", i32), ("vsync_offered", i32), ("build_support", i32),
        ("build_user_data", ptr), ("prepare_disc2", fn), ("aspect_row_label", text),
        ("aspect_tooltip", text), ("defaults", ptr), ("assist_page_offered", i32),
        ("assist_page_text", text), ("credits_text", text), ("assist_supported", i32),
        ("assist_labels", ptr), ("assist_count", i32), ("identity_offered", i32), ("identity_note", text),
        ("shader_offered", i32), ("fmv_filter_offered", i32), ("assist_default_keys", ptr),
        ("assist_default_pads", ptr), ("fast_forward_min", i32), ("fast_forward_max", i32),
        ("rom_patch_offered", i32), ("rom_patch_label", text), ("rom_patch_cache_dir", text),
        ("rom_patch_expected_sha1", text), ("discs", ptr), ("disc_count", i32), ("icon_path", text),
        ("on_discs_persisted", fn), ("virtual_stylus_offered", i32), ("frame_blend_offered", i32),
        ("notice", text),
    ]


for name, rec in (("VarnokLauncherCBiosVerify", BiosVerify), ("VarnokLauncherCDiscVerify", DiscVerify),
                  ("VarnokLauncherCMemcard", Memcard), ("VarnokLauncherCDisc", Disc),
                  ("VarnokLauncherCSettings", Settings), ("VarnokLauncherCDescriptor", Descriptor)):
    print("%s sizeof %d" % (name, sizeof(rec)))
    for field, _ in rec._fields_:
        print("%s.%s %d" % (name, field, getattr(rec, field).offset))
