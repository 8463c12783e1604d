#!/usr/bin/env bash
# Lists the dynamic symbols libkov defines and fails on any name outside the
# allowed ones: the public prefixes, the BLACS interface in its C and
# Fortran forms, pxerbla_, the hook ScaLAPACK calls, the minimal array
# interface, the Fortran-callable strided gather, and the loader's _init
# and _fini.
set -euo pipefail
lib=$1

blacs_c='Cblacs_[a-z]+|C[isdcz](ge|tr)(sd|rv|bs|br)2d|C[isdcz]g(sum|amx|amn)2d'
blacs_c+='|Csys2blacs_handle|Cblacs2sys_handle|Cfree_blacs_system_handle'
blacs_c+='|Cdcputime00|Cdwalltime00|Ckbsid|Ckbrid|Cksendid|Ckrecvid'
blacs_f='blacs_[a-z]+_|[isdcz](ge|tr)(sd|rv|bs|br)2d_|[isdcz]g(sum|amx|amn)2d_'
blacs_f+='|sys2blacs_handle_|blacs2sys_handle_|free_blacs_system_handle_'
blacs_f+='|dcputime00_|dwalltime00_|kbsid_|kbrid_|ksendid_|krecvid_'
minimal='DefineArray|DefineArrayDescriptor|AttachArrayDescriptor|UnDefineArray'
minimal+='|DeleteArrayDescriptor|AllocateProcessorGrid|DeleteProcessorGrid|definearray_|undefinearray_'
# The Fortran-callable local strided gather, exported for outside callers.
minimal+='|sg_i_strided_section_'
allowed="^((KOV_|kov_|VRENK_|vrenk_|TRELL_)[A-Za-z0-9_]+|${blacs_c}|${blacs_f}|pxerbla_|pumma_i_ictxt_|${minimal}|_init|_fini)\$"

# AddressSanitizer pairs each exported variable with an ODR indicator named
# after it; the indicator is judged by that name.
names=$(nm -D --defined-only "$lib" | awk 'NF >= 3 {print $NF}' | sed -E 's/@.*//; s/^__odr_asan(\.|_gen_)//' |
  sort -u)
count=$(printf '%s\n' "$names" | grep -c . || true)
stray=$(printf '%s\n' "$names" | grep -Ev "$allowed" || true)

status=0
if [ -n "$stray" ]; then
  echo "names exported outside the allowed ones:"
  printf '  %s\n' $stray
  status=1
fi
# The names are read from a here-string: grep -q stops at the first match,
# and a writer into a pipe would then die of SIGPIPE, which pipefail reports.
expect_exported() {
  local name
  for name in "$@"; do
    if ! grep -qx "$name" <<< "$names"; then
      echo "missing export: $name"
      status=1
    fi
  done
}
expect_hidden() {
  local name
  for name in "$@"; do
    if grep -qx "$name" <<< "$names"; then
      echo "internal name exported: $name"
      status=1
    fi
  done
}
# The list must be the library's: a few names every build exports.
expect_exported KOV_init Cblacs_pinfo dgesd2d_ pxerbla_ pumma_i_ictxt_ kov_thread_getpbbuf DefineArray \
  sg_i_strided_section_
# The Walsh transform's entries and twins; its kernels stay inside.
expect_exported KOV_walsh_setup KOV_walsh KOV_walsh_free_setup kov_walsh_setup_ kov_walsh_ kov_walsh_free_setup_
expect_hidden dwfftf_ iwfftf_ wffti_ pwfftfi_ pdwfftf_shm_ kov_i_walsh kov_i_biwfftf
# The complex FFT's entries and twins; its setups and layout tests stay inside.
expect_exported KOV_fft KOV_ifft KOV_fft_detailed KOV_fft_setup KOV_fft_free_setup kov_fft_ kov_ifft_ \
  kov_fft_detailed_ kov_fft_setup_ kov_fft_free_setup_
expect_hidden VRENK_fft1di_nodal VRENK_i_can_do_fast_2D_FFT VRENK_i_can_do_fast_3D_FFT
expect_exported KOV_rc_fft_setup KOV_rc_fft KOV_cr_fft KOV_rc_fft_free_setup kov_rc_fft_setup_ kov_rc_fft_ \
  kov_cr_fft_ kov_rc_fft_free_setup_
expect_hidden fft1drh_ zfft1drh_ fft2drh_ zfft3dhr_ c_rc_rearange_ rc_post_pe_sc_ rc_twid_init_s_ \
  check_size_ok_rc_fft check_layout_ok_rc_fft create_layout_ok_rc_fft VRENK_i_rc_fft
# The cosine transform's entries and twins; its kernels, setups and
# drivers stay inside.
expect_exported KOV_dct_iv_setup KOV_dct_iv KOV_dct_iv_free_setup kov_dct_iv_setup_ kov_dct_iv_ kov_dct_iv_free_setup_
expect_hidden ddct_ffti_ sdct_fft_ didct_fft_ ddct2d_fft_ sidct2d_fft_ ddct_reshuffle sdct_ireshuffle \
  ddct_shift_half_down ddct_twiddle_init_par_ sdct_twiddle_postmul_ ddct_twiddle_premul_ ddct_ishift ddct_shift \
  kov_i_dct_iv kov_i_dct_iv_setup kov_i_dct_iv_args_check kov_i_dct_iv_1d kov_i_dct_iv_free_setup make_2d_alias \
  make_2d_pg_alias
# The sine transform's entries and twins; its kernels, setups and drivers
# stay inside.
expect_exported KOV_dst_setup KOV_dst KOV_dst_free_setup kov_dst_setup_ kov_dst_ kov_dst_free_setup_
expect_hidden ddst_ffti_ sdst_ffti_ ddst_fft_ sdst_fft_ ddst2d_fft_ sdst2d_fft_ ddst_twiddle_init_par_ \
  sdst_twiddle_init_par_ dst_pre_fft_r8 dst_pre_fft_r4 dst_post_fft_r8 dst_post_fft_r4 kov_i_dst kov_i_dst_setup \
  kov_i_dst_args_check kov_i_dst_setup_1d kov_i_dst_free_setup kov_i_dst_1d kov_i_dst_2d kov_i_dst_3d
# The generators' entries and twins are exported; the sort kernels, whose
# names carry no public prefix, are not.
expect_exported KOV_conv KOV_deconv KOV_corr KOV_acorr KOV_conv_setup KOV_deconv_setup KOV_corr_setup \
  KOV_acorr_setup KOV_conv_free_setup KOV_deconv_free_setup KOV_corr_free_setup KOV_acorr_free_setup \
  kov_conv_ kov_deconv_ kov_corr_ kov_acorr_ kov_conv_setup_ kov_deconv_setup_ kov_corr_setup_ kov_acorr_setup_ \
  kov_conv_free_setup_ kov_deconv_free_setup_ kov_corr_free_setup_ kov_acorr_free_setup_
expect_hidden conv_1d_ zconv_1d_ KOV_i_conv KOV_i_conv_setup KOV_i_zero_pad kov_i_conv_args_check kov_i_conv_1d \
  kov_i_conv_2d
expect_exported KOV_rand_lcg KOV_rand_lcg_setup kov_rand_lcg_ kov_rand_lcg_setup_ KOV_setup_rand_fib KOV_rand_fib \
  KOV_free_rand_fib kov_setup_rand_fib_ kov_rand_fib_ kov_free_rand_fib_
expect_hidden quicksort_d heap_rank_r8 ins_rank_r8 mrsort_uint8 bsort16_int4_ real8_to_uint8_
# The sparse matrix entries and their twins (their kernels fall outside the
# allowed names above).
expect_exported KOV_declare_sparse KOV_free_sparse kov_declare_sparse_ kov_free_sparse_
# The sparse product and its twin; its local kernels stay inside.
expect_exported KOV_matvec_sparse kov_matvec_sparse_
expect_hidden spmv_csr_r8_ spmv_coo_c16_ spmv_vbr_tran_r4_ spmv_csr_local spmv_vbr_local
# The iterative solve and its twin; the framework, its preconditioners,
# methods, kernels and complex scalar operations stay inside.
expect_exported KOV_gen_iter_solve kov_gen_iter_solve_
expect_hidden KOV_i_gen_iter_solve KOV_i_iter_solve_check_args KOV_i_iter_solve_setup kov_iter_converged \
  KOV_i_iter_residual KOV_i_rich KOV_i_pc_setup KOV_i_get_pc KOV_i_pcvec KOV_i_pcspmv KOV_i_smp_itspmv \
  KOV_i_smp_pcspmv ilu0_r8_ ilu_solve_c16_ divc8_ div_c16 absc16_ KOV_i_vector_whole_in_segment KOV_i_sparse_of \
  KOV_i_rich_solve_r8
# The storage conversion's entry and twin; its routes, the element-type
# conversion (which has a public road but is internal) and its kernels stay
# inside.
expect_exported KOV_convert_sparse kov_convert_sparse_
expect_hidden KOV_i_convert_sparse KOV_i_spcvt_coo2csr KOV_i_spcvt_vbr2csc KOV_i_declare_rep_csrvbr \
  KOV_i_declare_rep_csrcoo KOV_i_vbr_to_csr_op KOV_array_convert KOV_i_array_convert kov_i_sg_convert \
  kov_i_sg_int8_2_int4_ kov_i_sg_cmpx16_2_real4_
# The supernodal package stays inside: its entries and communicator are
# the library's own, so a program's functions of those names keep theirs.
# Sparse matrix files: the reader's entry and twin; its internal body stays
# inside.
expect_exported KOV_read_sparse kov_read_sparse_
expect_hidden KOV_i_read_sparse_named
# The writer and the listing with their twins; their bodies stay inside.
expect_exported KOV_write_sparse kov_write_sparse_ KOV_print_sparse kov_print_sparse_
expect_hidden KOV_i_write_sparse_named KOV_i_print_sparse_based
# The random matrices' entry and twin; the body stays inside.
expect_exported KOV_rand_sparse kov_rand_sparse_
expect_hidden KOV_i_rand_sparse_based
expect_hidden SPLUS_COMM_WORLD SP_DestroySparseMatrix SP_GetParam_BlkSize SP_GetParam_Relax SP_Ordering \
  SP_SetParam_BlkSize SP_SetParam_Relax
# The package's triangular solves and drivers stay inside as well.
expect_hidden SP_TR_Solve _Distrib _InterchangeRHS _LSolve _USolve _Collect _PermuteBack SP_Initialize1 \
  SP_Initialize SP_Initialize0 SP_Solve SP_SetGrid
# The pricing entries and their twins.
expect_exported KOV_fin_fd_1D KOV_fin_fd_2D kov_fin_fd_1d_ kov_fin_fd_2d_
# The sort and grade entries and their twins; the drivers and the pieces
# of the sample sort stay inside.
expect_exported KOV_sort KOV_sort_up KOV_sort_down KOV_sort_detailed KOV_sort_detailed_up KOV_sort_detailed_down \
  KOV_grade_up KOV_grade_down KOV_grade_detailed_up KOV_grade_detailed_down kov_sort_ kov_sort_up_ kov_sort_down_ \
  kov_sort_detailed_ kov_sort_detailed_up_ kov_sort_detailed_down_ kov_grade_up_ kov_grade_down_ \
  kov_grade_detailed_up_ kov_grade_detailed_down_
expect_hidden KOV_i_sort KOV_i_sort_detailed KOV_i_unique_sort VRENK_i_split_data VRENK_i_recv_buffers \
  kov_i_fix_align_1d kov_i_remove_dup init_g_new
# The sparse direct solve and the optimisers' attribute record; the back
# ends, their targets, the solve's helpers and the binding stay inside.
expect_exported KOV_sparse_solve KOV_sparse_solve_free kov_sparse_solve_ kov_sparse_solve_free_ \
  KOV_qp_attr_init KOV_qp_attr_set KOV_qp_attr_destroy kov_qp_attr_init_ kov_qp_attr_set_ kov_qp_attr_destroy_
expect_hidden KOV_i_qp_attr_get kov_splus_solve0 kov_splus_free kov_blk_solve0 kov_blk_solve_free kov_sp_init \
  check_kalvixlib60 gb_sparse_to_local kov_i_sparse_solve_check_args KOV_sp_ordermmd0 KOV_sp_solve \
  KOV_sp_free_setup check_sparse_intf factor_sp_m lu_sp_free KOV_sparse_direct_solve_ptr \
  KOV_sparse_direct_free_ptr array_is_sparse convert_qp_array get_me_np kov_i_coo_to_csc kov_i_coo_to_csr
# The iterative eigen entry and its twin; the drivers, their loop, the
# instance walk and ARPACK's trace setters stay inside.
expect_exported KOV_eigen_iter kov_eigen_iter_
expect_hidden KOV_eigen_sym KOV_eigen_gen KOV_eigen_cmplx KOV_svd_sym KOV_svd_gen KOV_lanczos \
  set_msaupd_ set_mnaupd_ set_mcaupd_ KOV_i_eigen_iter KOV_eigen_iter_select KOV_i_create_aliased_array_slice \
  KOV_i_slicedata_init KOV_i_do_next_instance
# The sparse linear-programming solver and its twin; its steps stay inside.
expect_exported KOV_lp_sparse kov_lp_sparse_
expect_hidden _ZN3kov2lp16direct_solveADAtEPvPKdPdiPPNS0_15lp_solver_stateERK25kov_sparse_direct_binding \
  _ZN3kov2lp10form_adat1EPvPKdiPiPNS0_15lp_solver_stateES4_ _ZN3kov2lp17free_solver_stateEPPNS0_15lp_solver_stateE
# The quadratic programming solver and its twin; its checks and the steps
# of its iteration stay inside.
expect_exported KOV_qp kov_qp_
expect_hidden kov_i_qp_translate kov_i_qp_check_args kov_i_qp_is_sparse \
  _ZN3kov2qp7iterateERKNS0_7ProblemERNS0_4PathEPNS0_7IterateEidiPiPd \
  _ZN3kov2qp10find_alphaERKNS0_7IterateERKNS0_9DirectionEdd
[ $status -eq 0 ] && echo "$count exported names, all allowed"
exit $status
