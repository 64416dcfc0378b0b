using System.Runtime.Serialization;

namespace Quenvira
{
    /// <summary>The "result" of a debit: also when it was not applied (<see cref="Success"/> false).
    /// Amounts are decimal, read from the reply's text without binary floating point.</summary>
    [DataContract]
    public sealed class MeterConsumeResult
    {
        [DataMember(Name = "success")] public bool Success { get; set; }
        [DataMember(Name = "errorCode")] public string ErrorCode { get; set; }
        [DataMember(Name = "message")] public string Message { get; set; }
        [DataMember(Name = "balance")] public decimal Balance { get; set; }
        [DataMember(Name = "meteringMode")] public string MeteringMode { get; set; }
        [DataMember(Name = "costApplied")] public decimal CostApplied { get; set; }
        [DataMember(Name = "idempotentReplay")] public bool IdempotentReplay { get; set; }
        [DataMember(Name = "isInsufficientBalance")] public bool IsInsufficientBalance { get; set; }
        /// <summary>The whole reply, as the library wrote it.</summary>
        public string Json { get; internal set; }
    }

    /// <summary>The "balance" of a balance read: also when it could not be read
    /// (<see cref="Success"/> false). Dates are the reply's ISO 8601 text.</summary>
    [DataContract]
    public sealed class MeterBalanceResult
    {
        [DataMember(Name = "success")] public bool Success { get; set; }
        [DataMember(Name = "errorCode")] public string ErrorCode { get; set; }
        [DataMember(Name = "message")] public string Message { get; set; }
        [DataMember(Name = "meteringMode")] public string MeteringMode { get; set; }
        [DataMember(Name = "balance")] public decimal Balance { get; set; }
        [DataMember(Name = "lowBalanceThreshold")] public decimal? LowBalanceThreshold { get; set; }
        [DataMember(Name = "unitLabel")] public string UnitLabel { get; set; }
        [DataMember(Name = "planName")] public string PlanName { get; set; }
        [DataMember(Name = "allowanceAmount")] public decimal? AllowanceAmount { get; set; }
        [DataMember(Name = "allowancePeriod")] public string AllowancePeriod { get; set; }
        [DataMember(Name = "allowanceUsed")] public decimal? AllowanceUsed { get; set; }
        [DataMember(Name = "allowanceRemaining")] public decimal? AllowanceRemaining { get; set; }
        [DataMember(Name = "periodStart")] public string PeriodStart { get; set; }
        [DataMember(Name = "nextRenewalAt")] public string NextRenewalAt { get; set; }
        [DataMember(Name = "isLowBalance")] public bool IsLowBalance { get; set; }
        /// <summary>The whole reply, as the library wrote it.</summary>
        public string Json { get; internal set; }
    }

    // The envelope's own members; the serializer skips the operation's members.
    [DataContract]
    internal sealed class Envelope
    {
        [DataMember(Name = "ok")] public bool Ok { get; set; }
        [DataMember(Name = "error")] public ErrorBody Error { get; set; }
        [DataMember(Name = "handle")] public long Handle { get; set; }
        [DataMember(Name = "version")] public string Version { get; set; }
    }

    [DataContract]
    internal sealed class ErrorBody
    {
        [DataMember(Name = "code")] public string Code { get; set; }
        [DataMember(Name = "message")] public string Message { get; set; }
    }

    [DataContract]
    internal sealed class ConsumeReply
    {
        [DataMember(Name = "result")] public MeterConsumeResult Result { get; set; }
    }

    [DataContract]
    internal sealed class BalanceReply
    {
        [DataMember(Name = "balance")] public MeterBalanceResult Balance { get; set; }
    }
}
