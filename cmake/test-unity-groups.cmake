# The test program's sources in groups, each group compiled as one
# translation unit (a unity build): the headers every test includes are
# parsed, and their inline code compiled, once a group instead of once a
# file, which takes about a third off the compile of the tests. A group (its
# files relative to tests/, separated by colons) holds files whose names at
# namespace scope do not clash, checked on all four platforms. A source in
# no group (a new file) is compiled on its own; a file that gains a name
# clashing with another of its group moves to another group or out of all.
# HOX_TEST_UNITY_BUILD=OFF compiles every file alone.
set(HOX_TEST_UNITY_GROUPS
  "codegen/fragment_table_test.cpp:codegen/routine_bytes_pin_test.cpp:codegen/routine_emitter_test.cpp:codegen/routine_planner_test.cpp:codegen/wide_planner_test.cpp"
  "codegen/wide_routine_disassembly_test.cpp:concurrency/concurrent_transfer_test.cpp:concurrency/two_thread_replay_test.cpp:format/addressing_property_test.cpp:format/exact_scale_test.cpp:format/inverse_addressing_test.cpp:format/pixel_addressing_test.cpp"
  "format/pixel_format_test.cpp:format/tile_geometry_test.cpp:fragments/constant_pool_test.cpp:fragments/fragment_disassembly_test.cpp:fragments/fragment_registers_test.cpp:fragments/fragment_results_test.cpp:fragments/fragment_runner.cpp:hardening/unused_factor_fpu_test.cpp"
  "fragments/instruction_encoder_test.cpp:hardening/executable_memory_faults_test.cpp:hardening/hostile_request.cpp:hardening/hostile_request_test.cpp:hardening/hostile_transfer.cpp:hardening/keyed_transfers.cpp:hardening/model_cross_check.cpp:hardening/size_field_sweep_test.cpp:hardening/soak_test.cpp:interface/context_lifecycle_test.cpp"
  "interface/explain_target_test.cpp:interface/library_abi_test.cpp:interface/library_unload_test.cpp:interface/readme_conversion_rules_test.cpp:interface/target_digest_test.cpp:interface/value_names_test.cpp:interface/versioned_records_test.cpp"
  "platform/cpu_features_test.cpp:platform/executable_memory_test.cpp:platform/routine_call_test.cpp:portable/block_handlers_test.cpp:portable/bottom_up_surface_test.cpp:portable/converter_table_test.cpp:portable/portable_general_test.cpp"
  "portable/portable_unscaled_test.cpp:portable/row_functions_test.cpp:portable/scaled_maps_test.cpp:support/guarded_buffer_test.cpp:support/mmx_tier_environment.cpp:tools/convert_catalogue_test.cpp:tools/hox_convert_files_test.cpp"
  "tools/hox_convert_library_test.cpp:tools/hox_convert_png_test.cpp:tools/hox_convert_readme_test.cpp:transfer/fast_path_walk_test.cpp"
  "tools/hox_convert_test.cpp:transfer/all_pairs_differential_test.cpp:transfer/fpu_state_test.cpp"
  "transfer/generated_vs_portable_test.cpp:transfer/hostile_request_test.cpp:transfer/origin_table_test.cpp:transfer/routine_key_test.cpp"
  "transfer/plain_linear_target_test.cpp:transfer/routine_cache_test.cpp:transfer/transfer_driver_test.cpp"
  "transfer/target_plan_test.cpp"
  "transfer/wide_tier_test.cpp")
